#include "CliOptions.h"

#include "BuildInfo.h"
#include "CliPlatform.h"
#include "CommandLine.h"
#include "LoadState.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

namespace
{
bool IsComKey(const std::string& strArg)
{
    std::string lower = strArg;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "-com";
}

// Digits (after an optional sign) that no int can hold.
bool IsOutOfRange(const std::string& strValue)
{
    const char* pBegin = strValue.c_str();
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
    return error == std::errc::result_out_of_range;
}

const char* const kFooter = R"(Exit codes:
  0  update complete
  1  failure of the tool itself
  2  usage error
  3  the serial port could not be opened
  4  receiver not detected (no answer at any rate, or its port not identified)
  5  cannot reprogram on this receiver port (the PC must be on port A or B)
  6  incompatible product on port C: not updated
  7  same firmware already installed: not re-installed (see --yes)
  8  connection lost during the update (the result line says whether the device is unchanged
     or its firmware incomplete)
  9  --verify only: the image was sent, but the device did not answer with this version
  129 stopped because the terminal went away (SIGHUP)
  130 stopped with Ctrl-C (during the transfer: the second Ctrl-C)
  143 stopped by a termination request (SIGTERM)
)";
} // namespace

ECliParse ParseCliOptions(int argc, const char* const* argv, SCliOptions& options,
                          std::string& strText)
{
    // Known before anything else is read: a usage error is reported in the form asked for.
    for (int i = 1; i < argc; ++i)
    {
        if (argv[i] != nullptr && std::string_view(argv[i]) == "--json")
        {
            options.bJson = true;
        }
    }
    // "-com N" is not an option of the argument parser's kind: take it out first and read it
    // with the dialog's own rule.
    std::string strComLine = "tarvold-cli";
    bool bComGiven = false;
    std::string strLastCom; // the last value given with -com, for the error text
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i)
    {
        const std::string strArg = argv[i] != nullptr ? argv[i] : "";
        if (IsComKey(strArg))
        {
            bComGiven = true;
            if (i + 1 >= argc)
            {
                strText = "-com needs a port number, e.g. -com 3";
                return ECliParse::UsageError;
            }
            strLastCom = argv[++i] != nullptr ? argv[i] : "";
            strComLine += " -com " + strLastCom;
            continue;
        }
        rest.push_back(strArg);
    }
    if (bComGiven)
    {
        CLoadState state;
        CCommandLine commandLine(strComLine);
        ApplyComOption(commandLine, state);
        options.nPort = state.GetModeOrPort();
        if (options.nPort <= 0)
        {
            strText = IsOutOfRange(strLastCom)
                          ? "-com " + strLastCom + " is not a port number: they run from 1 to " +
                                std::to_string(std::numeric_limits<int>::max())
                          : "-com needs a port number above 0, e.g. -com 3 (--list-ports shows "
                            "them)";
            return ECliParse::UsageError;
        }
    }

    CLI::App app{std::string("Installs the ") + BuildInfo::kProductName + " firmware " +
                     BuildInfo::kFirmwareVersion +
                     " that this tool carries into the device on the receiver's port C.\n\n"
                     "Usage: tarvold-cli -com N [options]     (N: the PC's COM port number)\n"
                     "       tarvold-cli --port PATH [options]\n"
                     "       tarvold-cli --list-ports\n",
                 "tarvold-cli"};
    app.footer(std::string(kFooter) + "\n" + PortHelpText());
    app.set_version_flag("--version", std::string("tarvold-cli ") + BuildInfo::kToolVersion + " (" +
                                          BuildInfo::kProductName + " firmware " +
                                          BuildInfo::kFirmwareVersion + ")");
    app.add_option("--port", options.strDevicePath,
                   std::string("Serial device to use instead of a COM number, e.g. ") +
                       DevicePathExample());
    CLI::Option* pYes = app.add_flag("--yes", options.bYes,
                                     "Re-install even when the device already has this version");
    CLI::Option* pNo = app.add_flag("--no", options.bNo,
                                    "Never re-install the same version (the answer without a "
                                    "terminal)");
    pYes->excludes(pNo);
    app.add_flag("--json", options.bJson,
                 "One JSON object per line on standard output: state changes, message boxes, "
                 "the result");
    app.add_option("--trace", options.strTracePath,
                   "Write every byte sent and received, with times, to FILE (for support)")
        ->type_name("FILE");
    app.add_flag("--list-ports", options.bListPorts, "List the serial ports and exit");
    app.add_flag("--verify", options.bVerify,
                 "After the update, ask the device which firmware it runs now (up to 30 s): "
                 "exit 0 only when it answers with this image's version, else 9");

    std::vector<std::string> reversed(rest.rbegin(), rest.rend());
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        strText = app.help();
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
