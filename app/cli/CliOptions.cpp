#include "CliOptions.h"

#include "BuildInfo.h"
#include "CliPlatform.h"
#include "CommandLine.h"
#include "DefaultRecordPath.h"
#include "LoadState.h"
#include "PgConninfo.h"
#include "PortMap.h"
#include "RecordSinkFactory.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
// An argument longer than this is quoted in an error by its start and its length only: an error
// that repeats a 100 kB argument hides itself.
constexpr std::size_t kQuoteLimit = 60;
// Well below kQuoteLimit, so that the short form stays shorter than what it replaces: a 61-byte
// argument becomes 40 bytes plus "... (61 bytes)", 54 in all.
constexpr std::size_t kQuoteStart = 40;

std::string Lower(std::string strText)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F would be where char is signed.
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strText;
}

// Digits (after an optional sign) that no int can hold.
bool IsOutOfRange(const std::string& strValue)
{
    const char* pBegin = strValue.c_str();
    // std::from_chars skips no white space and takes no plus sign, so both are stepped over by
    // hand; a minus sign it reads itself.
    while (*pBegin == ' ' || *pBegin == '\t')
    {
        ++pBegin;
    }
    if (*pBegin == '+')
    {
        ++pBegin;
    }
    int nValue = 0;
    const auto [pEnd, error] = std::from_chars(pBegin, strValue.c_str() + strValue.size(), nValue);
    (void)pEnd;
    // Bytes after the digits do not matter: "99999999999x" is out of range, while "abc" gives
    // invalid_argument and so false.
    return error == std::errc::result_out_of_range;
}

std::string HelpText()
{
    return std::string(
               "Usage: tarvold-cli -com N [options]      update the device through COM port N\n"
               "       tarvold-cli --port PATH [options]  the same through the serial "
               "device PATH\n"
               "       tarvold-cli --list-ports          list the serial ports and their "
               "numbers\n"
               "       tarvold-cli --station -com N [-com M ...] [--log FILE] [options]\n"
               "                                         a production bench: unit after unit, on "
               "every port\n"
               "\n"
               "Installs the ") +
           BuildInfo::kProductName + " firmware " + BuildInfo::kFirmwareVersion +
           " that this tool carries into the device on\nthe receiver's port C.\n" +
           R"(
Options:
  -com N         the PC's COM port number, with one dash (--list-ports shows the numbers)
  --port PATH    a serial device instead of a COM number, e.g. )" +
           DevicePathExample() + R"(
  --yes          re-install even when the device already has this version
  --no           never re-install the same version (the answer without a terminal)
  --json         one JSON object per line on standard output: state changes, message boxes,
                 and last the result
  --trace FILE   write every byte sent and received, with times, to FILE (for support)
  --verify       after the update, ask the device which firmware it runs now (up to 30 s):
                 exit 0 only when it answers with this image's version, else 9
  --list-ports   list the serial ports and exit
  --help, -h     show this text and exit
  --version      show the versions and exit

Production station (--station):
  --station      on each port given, wait for a unit (a device that answers through the
                 receiver), load it, verify it, record it, and wait until it is taken off;
                 -com N and --port PATH may be given as often as there are fixtures
  --all-ports    every port of --list-ports, and every port that appears while it runs
  --log FILE     the record, appended to: one entry per unit, JSON lines (FILE.jsonl),
                 CSV with a header (FILE.csv) or an SQLite database (FILE.db, FILE.sqlite);
                 each entry is on disk as its unit ends. A PostgreSQL server that many
                 benches share: postgresql://HOST/DB?... or "host=HOST dbname=DB ...", each
                 entry kept in the bench's database first and forwarded from there (never a
                 password here: PGPASSFILE or ~/.pgpass, PGPASSWORD, PGSERVICE, or a client
                 certificate). Without --log: the database
                 )" +
           std::string(DefaultRecordHelp()) + R"(
  --reinstall    load units that already run this version (otherwise: recorded as current)
  --station-name NAME
                 the bench's name in every entry (its "station"); by default the host name
  --operator NAME
                 who runs the bench, in every entry (its "operator")
  --work-order TEXT
                 the work order or lot, in every entry (its "work_order")
  The first Ctrl-C takes no new units, lets the loads under way finish and ends with a
  summary; a second one, a termination request or the loss of the terminal stops at once.
  With --json, JSON lines that each name their "port". A mute device is no unit here:
  recover it with a single load.

Exit codes:
  0  update complete: the whole image was sent
  1  failure of the tool itself (its own firmware image damaged, for one: nothing was sent)
  2  usage error
  3  the serial port could not be opened
  4  receiver not detected (no answer at any rate, or its port not identified)
  5  cannot reprogram on this receiver port (the PC must be on port A or B)
  6  incompatible product on port C: not updated
  7  same firmware already installed: not re-installed (see --yes)
  8  connection lost before the whole image was sent (the result line says whether the
     device is unchanged or its firmware incomplete)
  9  --verify only: the image was sent, but the device did not answer with this version
  10 --station only: some units did not pass (see the record); 0 when every unit passed
     (updated and confirmed, or already current); 1 also when the record cannot be written
  129 stopped because the terminal went away (SIGHUP)
  130 stopped with Ctrl-C (during the transfer: the second Ctrl-C)
  143 stopped by a termination request (SIGTERM)

)" + PortHelpText() +
           "\n";
}

std::vector<std::string> Arguments(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        // A null argument becomes an empty one instead of being dropped, so that an option and its
        // value stay neighbours.
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return args;
}

// "-com N" is not an option of the argument parser's kind: each one is taken out first and read
// with the dialog's own rule (key in any case, the value as a decimal from its start). The other
// arguments are left in rest.
ECliParse TakeComOption(const std::vector<std::string>& args, SCliOptions& options,
                        std::vector<std::string>& rest, std::string& strText)
{
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        // The whole argument must match: "-COM" is taken, but "-com3" goes to rest and is left to
        // the later stages.
        if (Lower(args[i]) != "-com")
        {
            rest.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size())
        {
            strText = "-com needs a port number, e.g. -com 3";
            return ECliParse::UsageError;
        }
        // The next argument is used up whatever it looks like: in "-com --verify" the value is
        // "--verify", which has no digits and ends in the usage error below.
        const std::string& strValue = args[++i];
        // A new state for each -com, so that a port stored for an earlier one cannot pass for a
        // value that stores nothing.
        CLoadState state;
        // CCommandLine expects a raw line with the tool's path as token 0, hence the leading name;
        // "-com" and the value then form its first pair. "3abc" reads as 3.
        CCommandLine commandLine("tarvold-cli -com " + strValue);
        ApplyComOption(commandLine, state);
        // ApplyComOption stores nothing for 0, for text without digits or for a number beyond 32
        // bits, but it does pass on a negative one such as -5. Testing for 0 or less covers both
        // cases, and relies on a new CLoadState not reporting a positive number.
        if (state.GetModeOrPort() <= 0)
        {
            strText =
                IsOutOfRange(strValue)
                    ? "-com " + strValue + " is not a port number: they run from 1 to " +
                          std::to_string(std::numeric_limits<int>::max())
                    : "-com needs a port number above 0, e.g. -com 3 (--list-ports shows them)";
            return ECliParse::UsageError;
        }
        // Order and repeats are kept as given; whether several ports are allowed is decided later,
        // by CheckSingleLoad or CheckStation.
        options.comPorts.push_back(state.GetModeOrPort());
    }
    if (!options.comPorts.empty())
    {
        // nPort is the single load's view of the list; CheckSingleLoad refuses a second entry, so
        // there the first is the only one.
        options.nPort = options.comPorts.front();
    }
    return ECliParse::Run;
}

// "--com 7" is the most likely slip of all: it is named as such, with the form that works.
ECliParse RefuseComWithTwoDashes(const std::vector<std::string>& args, std::string& strText)
{
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string lower = Lower(args[i]);
        if (lower == "--com" || lower.starts_with("--com="))
        {
            // "--com 7" shows the argument after it, or the letter N when it is the last;
            // "--com=7" loses its first six characters and shows 7. The value is cut from args[i],
            // not from the lowered copy, so it appears as typed.
            const std::string strValue =
                lower == "--com" ? (i + 1 < args.size() ? args[i + 1] : "N") : args[i].substr(6);
            strText = args[i] + " is not an option: the COM port is given with one dash, -com " +
                      strValue;
            return ECliParse::UsageError;
        }
    }
    return ECliParse::Run;
}

// Every other option, through the argument parser. Its own help and version flags give the text
// to print; its errors are usage errors.
ECliParse ReadOtherOptions(const std::vector<std::string>& args, SCliOptions& options,
                           std::string& strText)
{
    CLI::App app{"", "tarvold-cli"};
    app.set_help_flag("--help,-h");
    app.set_version_flag("--version", std::string("tarvold-cli ") + BuildInfo::kToolVersion + " (" +
                                          BuildInfo::kProductName + " firmware " +
                                          BuildInfo::kFirmwareVersion + ")");
    app.add_option("--port", options.devicePaths)->allow_extra_args(false);
    CLI::Option* pYes = app.add_flag("--yes", options.bYes);
    CLI::Option* pNo = app.add_flag("--no", options.bNo);
    pYes->excludes(pNo);
    app.add_flag("--json", options.bJson);
    app.add_option("--trace", options.strTracePath);
    app.add_flag("--list-ports", options.bListPorts);
    app.add_flag("--verify", options.bVerify);
    app.add_flag("--station", options.bStation);
    app.add_flag("--all-ports", options.bAllPorts);
    app.add_option("--log", options.strLogPath);
    app.add_flag("--reinstall", options.bReinstall);
    app.add_option("--station-name", options.strStationName);
    app.add_option("--operator", options.strOperator);
    app.add_option("--work-order", options.strWorkOrder);

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        strText = HelpText();
        return ECliParse::Done;
    }
    catch (const CLI::CallForVersion& version)
    {
        strText = std::string(version.what()) + "\n";
        return ECliParse::Done;
    }
    catch (const CLI::ParseError& error)
    {
        strText = error.what();
        return ECliParse::UsageError;
    }
    return ECliParse::Run;
}

std::string Names(const std::vector<int>& comPorts)
{
    std::string strNames;
    for (const int nPort : comPorts)
    {
        // Ports 3 and 5 give "COM3, COM5".
        strNames += (strNames.empty() ? "COM" : ", COM") + std::to_string(nPort);
    }
    return strNames;
}

// A single load needs one port, named one way, and none of the station's options.
ECliParse CheckSingleLoad(const SCliOptions& options, std::string& strText)
{
    if (options.comPorts.size() > 1)
    {
        strText = "-com is given more than once (" + Names(options.comPorts) +
                  "): a load takes one port; --station takes several";
        return ECliParse::UsageError;
    }
    if (options.devicePaths.size() > 1)
    {
        strText = "--port is given more than once: a load takes one port; --station takes several";
        return ECliParse::UsageError;
    }
    for (const auto& [bGiven, pszOption] :
         {std::pair{options.bAllPorts, "--all-ports"},
          std::pair{!options.strLogPath.empty(), "--log"},
          std::pair{!options.strStationName.empty(), "--station-name"},
          std::pair{!options.strOperator.empty(), "--operator"},
          std::pair{!options.strWorkOrder.empty(), "--work-order"},
          std::pair{options.bReinstall, "--reinstall (a single load asks, or takes --yes)"}})
    {
        if (bGiven)
        {
            strText = std::string(pszOption) + " belongs to --station";
            return ECliParse::UsageError;
        }
    }
    if (options.bListPorts)
    {
        return ECliParse::Run;
    }
    if (options.nPort > 0 && !options.strDevicePath.empty())
    {
        strText = "give either -com N or --port PATH, not both";
        return ECliParse::UsageError;
    }
    if (options.nPort <= 0 && options.strDevicePath.empty())
    {
        strText = "no port given: use -com N (--list-ports shows the ports) or --port PATH";
        return ECliParse::UsageError;
    }
    return ECliParse::Run;
}

// A station needs its ports (named, or all of them), and its record.
ECliParse CheckStation(const SCliOptions& options, std::string& strText)
{
    const bool bNamed = !options.comPorts.empty() || !options.devicePaths.empty();
    if (bNamed == options.bAllPorts)
    {
        strText = bNamed ? "give either the ports (-com N, --port PATH) or --all-ports, not both"
                         : "--station needs its ports: -com N and --port PATH, as many as there "
                           "are fixtures, or --all-ports";
        return ECliParse::UsageError;
    }
    std::vector<int> seen;
    for (const int nPort : options.comPorts)
    {
        if (std::find(seen.begin(), seen.end(), nPort) != seen.end())
        {
            strText = "COM" + std::to_string(nPort) + " is given twice";
            return ECliParse::UsageError;
        }
        seen.push_back(nPort);
    }
    for (auto it = options.devicePaths.begin(); it != options.devicePaths.end(); ++it)
    {
        if (std::find(options.devicePaths.begin(), it, *it) != it)
        {
            strText = "--port " + *it + " is given twice";
            return ECliParse::UsageError;
        }
    }
    // Two names of one device (-com 1 and a link to its node, a node and its by-id link) would
    // have two ports fight over one fixture: the devices are compared, not their spelling.
    std::vector<std::pair<std::string, std::string>> devices; // the device's key, as given
    const auto sameAs = [&](const std::string& strKey, const std::string& strGiven) {
        for (const auto& [strSeenKey, strSeen] : devices)
        {
            if (!strKey.empty() && strKey == strSeenKey)
            {
                strText =
                    strSeen + " and " + strGiven + " are the same device: give each port once";
                return true;
            }
        }
        devices.emplace_back(strKey, strGiven);
        return false;
    };
    for (const int nPort : options.comPorts)
    {
        if (sameAs(DeviceKey(ResolveComPort(nPort)), "COM" + std::to_string(nPort)))
        {
            return ECliParse::UsageError;
        }
    }
    for (const std::string& strPath : options.devicePaths)
    {
        if (sameAs(DeviceKey(strPath), "--port " + strPath))
        {
            return ECliParse::UsageError;
        }
    }
    if (IsPgConninfo(options.strLogPath) && HasPgPassword(options.strLogPath))
    {
        strText = "--log " + PgPasswordRefusal(options.strLogPath);
        return ECliParse::UsageError;
    }
    if (!options.strLogPath.empty() && !MakeRecordSink(options.strLogPath))
    {
        strText = "--log " + MaskPgPassword(options.strLogPath) +
                  ": the record's form follows the name's extension, .jsonl, .csv, .db or "
                  ".sqlite, or it is a PostgreSQL server (postgresql://HOST/DB, host=HOST "
                  "dbname=DB)";
        return ECliParse::UsageError;
    }
    if (options.bYes || options.bNo)
    {
        strText = "a station never asks: a unit that already runs this version is recorded as "
                  "current and left alone, or loaded again with --reinstall";
        return ECliParse::UsageError;
    }
    if (!options.strTracePath.empty())
    {
        strText = "--trace records a single load; a station records its units with --log";
        return ECliParse::UsageError;
    }
    if (options.bListPorts)
    {
        strText = "--list-ports and --station do not go together";
        return ECliParse::UsageError;
    }
    return ECliParse::Run;
}

// An error quotes a long argument by its start and its length.
std::string CutLongArguments(std::string strText, const std::vector<std::string>& args)
{
    for (const std::string& strArg : args)
    {
        // This also passes over empty arguments, which find would otherwise match at every
        // position.
        if (strArg.size() <= kQuoteLimit)
        {
            continue;
        }
        const std::string strShort =
            strArg.substr(0, kQuoteStart) + "... (" + std::to_string(strArg.size()) + " bytes)";
        // The search resumes behind the inserted short form, so it never looks into its own
        // replacement and the loop ends. For a 100-byte argument the step is 55 bytes: 40, plus
        // the 15 of "... (100 bytes)".
        for (std::size_t nAt = strText.find(strArg); nAt != std::string::npos;
             nAt = strText.find(strArg, nAt + strShort.size()))
        {
            strText.replace(nAt, strArg.size(), strShort);
        }
    }
    return strText;
}
} // namespace

ECliParse ParseCliOptions(int argc, const char* const* argv, SCliOptions& options,
                          std::string& strText)
{
    const std::vector<std::string> args = Arguments(argc, argv);
    // Known before anything else is read: a usage error is reported in the form asked for.
    options.bJson = std::find(args.begin(), args.end(), "--json") != args.end();

    std::vector<std::string> rest;
    // This has to come before CLI11, which would read "-com" as the short option -c with "om"
    // attached. It also means that a bad -com wins over --help: "-com 0 --help" is a usage error.
    ECliParse parse = TakeComOption(args, options, rest, strText);
    if (parse == ECliParse::Run)
    {
        parse = RefuseComWithTwoDashes(rest, strText);
    }
    if (parse == ECliParse::Run)
    {
        parse = ReadOtherOptions(rest, options, strText);
    }
    if (parse == ECliParse::Run)
    {
        // Set before the checks because CheckSingleLoad reads strDevicePath, while CheckStation
        // goes through the whole list.
        if (!options.devicePaths.empty())
        {
            options.strDevicePath = options.devicePaths.front();
        }
        parse =
            options.bStation ? CheckStation(options, strText) : CheckSingleLoad(options, strText);
    }
    // Help and version texts, returned as Done, are left whole. The full args are searched rather
    // than rest, which no longer holds the -com values that a message may quote.
    if (parse == ECliParse::UsageError)
    {
        strText = CutLongArguments(strText, args);
    }
    return parse;
}
