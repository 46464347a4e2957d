#include "StationSettings.h"

#include "RecordSinkFactory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace
{
std::string Lower(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}

std::string Environment(const char* pszName)
{
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr ? pszValue : "";
}

// "user:password@" in a URI's authority: the password would be on the screen and in the settings.
bool UriHoldsPassword(const std::string& strUri)
{
    const std::size_t nScheme = strUri.find("://");
    if (nScheme == std::string::npos)
    {
        return false;
    }
    const std::size_t nStart = nScheme + 3;
    const std::size_t nEnd = strUri.find_first_of("/?", nStart);
    const std::string strAuthority = strUri.substr(nStart, nEnd - nStart);
    const std::size_t nAt = strAuthority.rfind('@');
    return (nAt != std::string::npos &&
            strAuthority.substr(0, nAt).find(':') != std::string::npos) ||
           Lower(strUri).find("password=") != std::string::npos;
}
} // namespace

std::string DefaultDatabasePath()
{
    // Windows: the user's local application data; elsewhere the XDG data folder.
    if (const std::string strLocal = Environment("LOCALAPPDATA"); !strLocal.empty())
    {
        return strLocal + "\\Tarvold\\records.db";
    }
    if (const std::string strData = Environment("XDG_DATA_HOME"); !strData.empty())
    {
        return strData + "/tarvold/records.db";
    }
    return Environment("HOME") + "/.local/share/tarvold/records.db";
}

std::string RecordTarget(const SStationSettings& settings)
{
    switch (settings.recordPlace)
    {
    case ERecordPlace::Database:
        return DefaultDatabasePath();
    case ERecordPlace::File:
        return settings.strRecordFile;
    case ERecordPlace::Server:
        return settings.strServer;
    }
    return std::string();
}

std::string CheckSettings(const SStationSettings& settings)
{
    if (settings.comPorts.empty() && settings.devicePaths.empty() && !settings.bAllPorts)
    {
        return "Tick the ports that have a fixture: the station serves only those.";
    }
    const std::string strTarget = RecordTarget(settings);
    switch (settings.recordPlace)
    {
    case ERecordPlace::Database:
        if (!MakeRecordSink(strTarget))
        {
            return "This edition keeps no database of its own (" + strTarget +
                   "): choose a file for the record (.jsonl or .csv).";
        }
        break;
    case ERecordPlace::File:
        if (strTarget.empty())
        {
            return "Name the record's file (.jsonl or .csv), or choose the default database.";
        }
        if (!MakeRecordSink(strTarget))
        {
            return "The record " + strTarget +
                   ": its form follows the name's extension, .jsonl or .csv.";
        }
        break;
    case ERecordPlace::Server:
        if (!Lower(strTarget).starts_with("postgresql://") &&
            !Lower(strTarget).starts_with("postgres://"))
        {
            return "A server's record is named by a URI: postgresql://HOST/DATABASE.";
        }
        if (UriHoldsPassword(strTarget))
        {
            return "The URI holds a password: take it out and put it into the password file "
                   "(PGPASSFILE); a password is never shown or kept by the station.";
        }
        if (!MakeRecordSink(strTarget))
        {
            return "This edition cannot keep its record on a PostgreSQL server: choose the "
                   "default database or a file.";
        }
        break;
    }
    return std::string();
}

SStationSetup SetupOf(const SStationSettings& settings)
{
    return {settings.comPorts, settings.devicePaths, settings.bAllPorts, settings.bReinstall};
}
