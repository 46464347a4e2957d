#include "DefaultRecordPath.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace
{
// The user's data folder: $XDG_DATA_HOME when it is an absolute path (a relative one is to be
// passed over), else ~/.local/share.
std::string DataHome(std::string& strError)
{
    const char* pszData = std::getenv("XDG_DATA_HOME");
    if (pszData != nullptr && pszData[0] == '/')
    {
        return pszData;
    }
    const char* pszHome = std::getenv("HOME");
    std::string strHome = pszHome != nullptr ? pszHome : "";
    if (strHome.empty())
    {
        if (const passwd* pUser = ::getpwuid(::getuid()); pUser != nullptr && pUser->pw_dir)
        {
            strHome = pUser->pw_dir;
        }
    }
    if (strHome.empty())
    {
        strError = "neither XDG_DATA_HOME nor HOME names a folder for the default record; give "
                   "--log FILE";
        return {};
    }
    return strHome + "/.local/share";
}
} // namespace

std::string DefaultRecordPath(std::string& strError)
{
    const std::string strData = DataHome(strError);
    if (strData.empty())
    {
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(strData) / "tarvold";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        strError = "cannot make the folder of the default record " + folder.string() + ": " +
                   error.message() + "; give --log FILE";
        return {};
    }
    return (folder / "records.db").string();
}

const char* DefaultRecordHelp()
{
    return "$XDG_DATA_HOME/tarvold/records.db (~/.local/share/tarvold/records.db)";
}
