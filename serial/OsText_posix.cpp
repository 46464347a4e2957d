/*
 * Looks the errno value up in the standard library's generic category.
 */
#include "OsText.h"

#include <system_error>

std::string OsText(unsigned long nError)
{
    return std::generic_category().message(static_cast<int>(nError));
}
