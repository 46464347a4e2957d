/*
 * Fetches the system's message, copies it and trims its end.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "OsText.h"

std::string OsText(unsigned long nError)
{
    char* pszText = nullptr;
    const DWORD nLength = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, nError, 0, reinterpret_cast<char*>(&pszText), 0, nullptr);
    // Copied first, since the buffer the system allocated is freed below.
    std::string strText =
        nLength != 0 && pszText != nullptr ? std::string(pszText, nLength) : std::string();
    if (pszText != nullptr)
    {
        ::LocalFree(pszText);
    }
    // Strips any mix of these endings: "Access is denied.\r\n" becomes "Access is denied".
    while (!strText.empty() && (strText.back() == '\r' || strText.back() == '\n' ||
                                strText.back() == ' ' || strText.back() == '.'))
    {
        strText.pop_back();
    }
    // Without any text, the number itself is reported.
    return strText.empty() ? "Windows error " + std::to_string(nError) : strText;
}
