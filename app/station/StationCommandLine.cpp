#include "StationCommandLine.h"

#include "BuildInfo.h"
#include "CliOptions.h"
#include "CliPlatform.h"

#include <vector>

namespace
{
const char* const kHelp =
    "tarvold-station: a production bench in a window, one tile per port.\n"
    "\n"
    "Usage: tarvold-station [-com N ...] [--port PATH ...] [--all-ports] [--log TARGET]\n"
    "                       [--reinstall] [--station-name NAME] [--operator NAME]\n"
    "                       [--work-order TEXT]\n"
    "\n"
    "With its ports it starts at once; otherwise it opens on its setup, filled in with what\n"
    "was given.\n"
    "\n"
    "  -com N         a port to serve, as many as there are fixtures\n"
    "  --port PATH    a port by its device path\n"
    "  --all-ports    every port of the list, and every port that appears while it runs\n"
    "  --log TARGET   the record: FILE.db or FILE.sqlite (SQLite), FILE.jsonl (JSON lines),\n"
    "                 FILE.csv, or a PostgreSQL server (postgresql://HOST/DB, its password\n"
    "                 from a password file); without it the bench's own database\n"
    "  --reinstall    load units that already run this version (otherwise: recorded as current)\n"
    "  --station-name NAME   the bench's name in every entry (default: the host name)\n"
    "  --operator NAME       who runs the bench, in every entry\n"
    "  --work-order TEXT     the work order or lot, in every entry\n"
    "  --help, --version\n";

// Takes "--name VALUE" and "--name=VALUE" out of args.
bool TakeValue(std::vector<std::string>& args, const std::string& strName, std::string& strValue,
               std::string& strText)
{
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        if (args[i] == strName)
        {
            if (i + 1 >= args.size())
            {
                strText = strName + " needs a value";
                return false;
            }
            strValue = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            --i;
        }
        else if (args[i].starts_with(strName + "="))
        {
            strValue = args[i].substr(strName.size() + 1);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
        }
    }
    return true;
}
} // namespace

EStationParse ParseStationOptions(int argc, const char* const* argv, SStationOptions& options,
                                  std::string& strText)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    for (const std::string& strArg : args)
    {
        if (strArg == "--help" || strArg == "-h")
        {
            strText = kHelp;
            return EStationParse::Done;
        }
        if (strArg == "--version")
        {
            strText = std::string("tarvold-station ") + BuildInfo::kToolVersion + " (" +
                      BuildInfo::kProductName + " firmware " + BuildInfo::kFirmwareVersion + ")\n";
            return EStationParse::Done;
        }
        if (strArg == "--station")
        {
            strText = "--station is tarvold-cli's: tarvold-station is a station already";
            return EStationParse::UsageError;
        }
    }
    // The labels that every entry is given; the rest is read as tarvold-cli --station reads it.
    if (!TakeValue(args, "--operator", options.labels.strOperator, strText) ||
        !TakeValue(args, "--work-order", options.labels.strWorkOrder, strText))
    {
        return EStationParse::UsageError;
    }
    std::vector<const char*> cliArgs = {"tarvold-station", "--station"};
    for (const std::string& strArg : args)
    {
        cliArgs.push_back(strArg.c_str());
    }
    SCliOptions cli;
    const ECliParse parse =
        ParseCliOptions(static_cast<int>(cliArgs.size()), cliArgs.data(), cli, strText);
    options.setup = {cli.comPorts, cli.devicePaths, cli.bAllPorts, cli.bReinstall};
    options.strHostName = HostName();
    options.strLog = cli.strLogPath;
    options.labels.strStation = cli.strStationName;
    const bool bPorts = !cli.comPorts.empty() || !cli.devicePaths.empty() || cli.bAllPorts;
    if (parse == ECliParse::Run)
    {
        // The ports given are enough, as for tarvold-cli: without --log the entries go to the
        // bench's own database, which the window's top names.
        options.bStartNow = bPorts;
        return EStationParse::Run;
    }
    if (parse == ECliParse::Done)
    {
        return EStationParse::Done;
    }
    // Without its ports or its record the station is set up in the window. Anything else wrong
    // is said as the command line's error: the arguments are read again with what is missing
    // stood in for.
    if (bPorts && !cli.strLogPath.empty())
    {
        return EStationParse::UsageError;
    }
    if (!bPorts)
    {
        cliArgs.push_back("--all-ports");
    }
    if (cli.strLogPath.empty())
    {
        cliArgs.push_back("--log");
        cliArgs.push_back("set-up-in-the-window.jsonl");
    }
    SCliOptions standIn;
    if (ParseCliOptions(static_cast<int>(cliArgs.size()), cliArgs.data(), standIn, strText) !=
        ECliParse::Run)
    {
        return EStationParse::UsageError;
    }
    strText.clear();
    options.bStartNow = false;
    return EStationParse::Run;
}
