#include "StationCommandLine.h"

#include "CliOptions.h"

#include <algorithm>
#include <cctype>

namespace
{
std::string Lower(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}

bool Has(const std::vector<std::string>& args, const std::vector<std::string>& names)
{
    return std::any_of(args.begin(), args.end(), [&](const std::string& strArg) {
        const std::string strLower = Lower(strArg);
        return std::any_of(names.begin(), names.end(), [&](const std::string& strName) {
            return strLower == strName || strLower.starts_with(strName + "=");
        });
    });
}
} // namespace

bool ReadStationCommandLine(const std::vector<std::string>& args, SStationStart& start, bool& bDone,
                            std::string& strText)
{
    bDone = false;
    // The window asks for what the line leaves out; the parser asks for all of it. What is
    // missing is given to the parser for its checks and taken back after them.
    const bool bPorts = Has(args, {"-com", "--port", "--all-ports"});
    const bool bLog = Has(args, {"--log"});
    std::vector<std::string> line{"tarvold-station", "--station"};
    line.insert(line.end(), args.begin(), args.end());
    if (!bPorts)
    {
        line.emplace_back("--all-ports");
    }
    if (!bLog)
    {
        line.emplace_back("--log");
        line.emplace_back("record.jsonl");
    }
    std::vector<const char*> argv;
    for (const std::string& strArg : line)
    {
        argv.push_back(strArg.c_str());
    }
    SCliOptions options;
    const ECliParse parse =
        ParseCliOptions(static_cast<int>(argv.size()), argv.data(), options, strText);
    if (parse != ECliParse::Run)
    {
        bDone = parse == ECliParse::Done;
        return bDone;
    }
    SStationSettings& settings = start.settings;
    settings.comPorts = options.comPorts;
    settings.devicePaths = options.devicePaths;
    settings.bAllPorts = bPorts && options.bAllPorts;
    settings.bReinstall = options.bReinstall;
    settings.labels.strStation = options.strStationName;
    if (bLog)
    {
        settings.recordPlace = Lower(options.strLogPath).starts_with("postgres")
                                   ? ERecordPlace::Server
                                   : ERecordPlace::File;
        (settings.recordPlace == ERecordPlace::Server ? settings.strServer
                                                      : settings.strRecordFile) =
            options.strLogPath;
    }
    start.bStartNow = bPorts && bLog;
    return true;
}
