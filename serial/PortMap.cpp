/*
 * Turns an entry name such as "com4" into its port number, checking the three letters first and
 * then the digits, and writes the number only on success.
 */
#include "PortMap.h"

#include "PortEnumeration.h"

#include <cctype>
#include <climits>

bool ParseComName(const std::string& strName, int& nPort)
{
    if (strName.size() < 4)
    {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i)
    {
        if (std::toupper(static_cast<unsigned char>(strName[i])) != "COM"[i])
        {
            return false;
        }
    }
    const std::string digits = strName.substr(3);
    if (!IsDigitsOnly(digits))
    {
        return false;
    }
    long long nValue = 0;
    for (char c : digits)
    {
        nValue = nValue * 10 + (c - '0');
        // Checked after each digit, so the wider type cannot overflow however long the digit
        // string is.
        if (nValue > INT_MAX)
        {
            return false;
        }
    }
    nPort = static_cast<int>(nValue);
    return true;
}
