#include "TestEnvironment.h"

#include <cstdlib>

void SetTestEnvironment(const char* pszName, const char* pszValue)
{
    ::_putenv_s(pszName, pszValue);
}

void UnsetTestEnvironment(const char* pszName)
{
    ::_putenv_s(pszName, ""); // an empty value removes the variable
}
