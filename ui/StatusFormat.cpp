#include "StatusFormat.h"

#include <cstdarg>
#include <cstdio>

std::string FormatTimeLeft(std::uint32_t nSeconds)
{
    char buffer[64];
    if (nSeconds <= 90)
    {
        std::snprintf(buffer, sizeof buffer, "Remaining Time: %u seconds", nSeconds);
    }
    else
    {
        std::snprintf(buffer, sizeof buffer, "Remaining Time: %u minutes %u seconds", nSeconds / 60,
                      nSeconds % 60);
    }
    return buffer;
}

std::string FormatText(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list argsCopy;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(argsCopy, args);
    const int nLength = std::vsnprintf(nullptr, 0, pszFormat, args);
    va_end(args);
    std::string strText;
    if (nLength > 0)
    {
        strText.resize(static_cast<std::size_t>(nLength));
        // The extra byte is for the terminating null, which lands on the string's own terminator.
        std::vsnprintf(strText.data(), strText.size() + 1, pszFormat, argsCopy);
    }
    va_end(argsCopy);
    return strText;
}
