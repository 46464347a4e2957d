#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "DefaultRecordPath.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{
std::string Utf8(const std::wstring& text)
{
    if (text.empty())
    {
        return {};
    }
    const int nBytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(nBytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          nBytes, nullptr, nullptr);
    return out;
}

// %LOCALAPPDATA%, else the profile's AppData\Local.
std::wstring LocalAppData()
{
    if (const wchar_t* pszLocal = ::_wgetenv(L"LOCALAPPDATA"); pszLocal != nullptr && *pszLocal)
    {
        return pszLocal;
    }
    if (const wchar_t* pszProfile = ::_wgetenv(L"USERPROFILE");
        pszProfile != nullptr && *pszProfile)
    {
        return std::wstring(pszProfile) + L"\\AppData\\Local";
    }
    return {};
}
} // namespace

std::string DefaultRecordPath(std::string& strError)
{
    const std::wstring strLocal = LocalAppData();
    if (strLocal.empty())
    {
        strError = "neither LOCALAPPDATA nor USERPROFILE names a folder for the default record; "
                   "give --log FILE";
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(strLocal) / L"Tarvold";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        strError = "cannot make the folder of the default record " + Utf8(folder.wstring()) + ": " +
                   error.message() + "; give --log FILE";
        return {};
    }
    return Utf8((folder / L"records.db").wstring());
}

const char* DefaultRecordHelp()
{
    return "%LOCALAPPDATA%\\Tarvold\\records.db";
}
