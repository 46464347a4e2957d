#pragma once

#include <cstdio>
#include <string>

// A "$"-sentence with its correct checksum and the CR LF that ends it: body is everything
// between "$" and "*" (address, comma, data).
inline std::string MakeSentence(const std::string& strBody)
{
    unsigned nSum = 0;
    for (const char ch : strBody)
    {
        nSum ^= static_cast<unsigned char>(ch);
    }
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", nSum & 0xFFu);
    return "$" + strBody + "*" + digits + "\r\n";
}
