/*
 * Sets and clears environment variables through setenv and unsetenv, replacing existing values.
 */
#include "TestEnvironment.h"

#include <cstdlib>

void SetTestEnvironment(const char* pszName, const char* pszValue)
{
    ::setenv(pszName, pszValue, 1);
}

void UnsetTestEnvironment(const char* pszName)
{
    ::unsetenv(pszName);
}
