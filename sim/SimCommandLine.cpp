#include "SimCommandLine.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace tsim
{

namespace
{

bool ParseUnsigned(const std::string& strText, std::uint64_t nMax, std::uint64_t& nValue)
{
    if (strText.empty() || strText.size() > 19)
    {
        return false;
    }
    nValue = 0;
    for (const char c : strText)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
        nValue = nValue * 10 + std::uint64_t(c - '0');
    }
    return nValue <= nMax;
}

bool ParseShare(const std::string& strText, double& dValue)
{
    if (strText.empty())
    {
        return false;
    }
    char* pEnd = nullptr;
    errno = 0;
    dValue = std::strtod(strText.c_str(), &pEnd);
    return errno == 0 && pEnd != nullptr && *pEnd == '\0' && dValue >= 0.0 && dValue <= 1.0;
}

// A word a version reply can carry as one field: no comma, no '*', nothing outside printable
// ASCII.
bool IsFieldText(const std::string& strText)
{
    if (strText.empty())
    {
        return false;
    }
    for (const char c : strText)
    {
        if (c <= ' ' || c > '~' || c == ',' || c == '*' || c == '$')
        {
            return false;
        }
    }
    return true;
}

} // namespace

std::string UsageText()
{
    return "Usage: tarvold-sim [options]\n"
           "A simulated satellite-navigation receiver with a device on its port C, served on a\n"
           "pseudo-terminal. Prints the terminal's path, then one line per command, state change\n"
           "and loader verdict. Runs until SIGINT/SIGTERM (or, with --once, one update).\n"
           "\n"
           "Port:\n"
           "  --ports DIR         create DIR/COM<N> linking to the terminal (removed on exit)\n"
           "  --com N             the N of COM<N>; without --ports, DIR is $TARVOLD_PORTS\n"
           "Receiver:\n"
           "  --pc-port P         receiver port the PC is on: A, B, C, D or U (default A)\n"
           "  --rate R            that port's rate: 4800 9600 19200 38400 57600 115200\n"
           "                      (default 57600)\n"
           "Device on port C:\n"
           "  --model WORD        model word of its version reply (default TOLVAN_N2K)\n"
           "  --version V         firmware before the update (default 1.6.1)\n"
           "  --new-version V     firmware after a good image (default 1.6.2)\n"
           "  --serial-mode       starts in serial mode instead of N2K mode\n"
           "  --silent            answers nothing before its loader\n"
           "Faults:\n"
           "  --answer-after N    answer \"$JI\" only from the N-th understood one on\n"
           "  --show-after N      answer \"$JSHOW\" only from the N-th understood one on\n"
           "  --version-after N   the device answers \"$JVERSION\" only from the N-th on\n"
           "  --dead              the receiver never acts nor answers\n"
           "  --noise             junk bytes between the receiver's sentences\n"
           "  --corrupt P         share P (0..1) of replies with a wrong checksum\n"
           "  --seed S            seed of all randomness (default 1)\n"
           "  --drop-after N      pull the cable after N pass-through bytes\n"
           "  --line-speed        read the PC's bytes no faster than its baud rate delivers\n"
           "Run:\n"
           "  --report FILE       write a JSON account of the run to FILE at the end\n"
           "  --once              end after one update (see exit codes)\n"
           "  --help              this text\n"
           "\n"
           "Exit codes: 0 stopped by a signal, or with --once a good image; 1 failure (terminal,\n"
           "port link, report); 2 usage; with --once: 3 the loader found the image bad,\n"
           "4 the session ended without an image.\n";
}

EParseResult ParseCommandLine(const std::vector<std::string>& args, const char* pPortsEnv,
                              SProgramOptions& options, std::string& strError)
{
    options = SProgramOptions{};
    bool bPortsGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        std::string strName = args[i];
        std::optional<std::string> value;
        const std::size_t nEquals = strName.find('=');
        if (strName.compare(0, 2, "--") == 0 && nEquals != std::string::npos)
        {
            value = strName.substr(nEquals + 1);
            strName.resize(nEquals);
        }
        const auto takeValue = [&](std::string& strValue) {
            if (value)
            {
                strValue = *value;
                return true;
            }
            if (i + 1 >= args.size())
            {
                strError = strName + " needs a value";
                return false;
            }
            strValue = args[++i];
            return true;
        };
        const auto noValue = [&]() {
            if (value)
            {
                strError = strName + " takes no value";
                return false;
            }
            return true;
        };

        std::string strValue;
        std::uint64_t nNumber = 0;
        if (strName == "--help" || strName == "-h")
        {
            return EParseResult::Help;
        }
        else if (strName == "--ports")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (strValue.empty())
            {
                strError = "--ports needs a folder";
                return EParseResult::Error;
            }
            options.strPortsDir = strValue;
            bPortsGiven = true;
        }
        else if (strName == "--com")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (!ParseUnsigned(strValue, 9999, nNumber) || nNumber < 1)
            {
                strError = "--com needs a port number from 1 to 9999, not \"" + strValue + "\"";
                return EParseResult::Error;
            }
            options.nCom = int(nNumber);
        }
        else if (strName == "--pc-port")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (strValue.size() != 1 || !IsReceiverPort(strValue[0]))
            {
                strError = "--pc-port takes A, B, C, D or U, not \"" + strValue + "\"";
                return EParseResult::Error;
            }
            options.sim.cPcPort = strValue[0];
        }
        else if (strName == "--rate")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (!ParseUnsigned(strValue, 1000000, nNumber) || !IsReceiverRate(unsigned(nNumber)))
            {
                strError = "--rate takes 4800, 9600, 19200, 38400, 57600 or 115200, not \"" +
                           strValue + "\"";
                return EParseResult::Error;
            }
            options.sim.nPcRate = unsigned(nNumber);
        }
        else if (strName == "--model" || strName == "--version" || strName == "--new-version")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (!IsFieldText(strValue))
            {
                strError = strName + " needs printable text without spaces, ',', '*' or '$'";
                return EParseResult::Error;
            }
            (strName == "--model"     ? options.sim.strModel
             : strName == "--version" ? options.sim.strVersion
                                      : options.sim.strNewVersion) = strValue;
        }
        else if (strName == "--serial-mode" || strName == "--silent" || strName == "--dead" ||
                 strName == "--noise" || strName == "--line-speed" || strName == "--once")
        {
            if (!noValue())
            {
                return EParseResult::Error;
            }
            (strName == "--serial-mode"  ? options.sim.bSerialMode
             : strName == "--silent"     ? options.sim.bSilent
             : strName == "--dead"       ? options.sim.bDead
             : strName == "--noise"      ? options.sim.bNoise
             : strName == "--line-speed" ? options.sim.bLineSpeed
                                         : options.bOnce) = true;
        }
        else if (strName == "--answer-after" || strName == "--show-after" ||
                 strName == "--version-after")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (!ParseUnsigned(strValue, 1000000, nNumber) || nNumber < 1)
            {
                strError = strName + " needs a count of 1 or more, not \"" + strValue + "\"";
                return EParseResult::Error;
            }
            (strName == "--answer-after" ? options.sim.nAnswerAfter
             : strName == "--show-after" ? options.sim.nShowAfter
                                         : options.sim.nVersionAfter) = unsigned(nNumber);
        }
        else if (strName == "--corrupt")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (!ParseShare(strValue, options.sim.dCorrupt))
            {
                strError = "--corrupt needs a share from 0 to 1, not \"" + strValue + "\"";
                return EParseResult::Error;
            }
        }
        else if (strName == "--seed")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (!ParseUnsigned(strValue, UINT64_MAX, nNumber))
            {
                strError = "--seed needs a whole number, not \"" + strValue + "\"";
                return EParseResult::Error;
            }
            options.sim.nSeed = nNumber;
        }
        else if (strName == "--drop-after")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (!ParseUnsigned(strValue, UINT64_MAX, nNumber))
            {
                strError = "--drop-after needs a byte count, not \"" + strValue + "\"";
                return EParseResult::Error;
            }
            options.sim.nDropAfter = nNumber;
        }
        else if (strName == "--report")
        {
            if (!takeValue(strValue))
            {
                return EParseResult::Error;
            }
            if (strValue.empty())
            {
                strError = "--report needs a file name";
                return EParseResult::Error;
            }
            options.strReportFile = strValue;
        }
        else
        {
            strError = "unknown option \"" + args[i] + "\"";
            return EParseResult::Error;
        }
    }
    if (bPortsGiven && !options.nCom)
    {
        strError = "--ports needs --com N to name the port";
        return EParseResult::Error;
    }
    if (options.nCom && !bPortsGiven)
    {
        if (pPortsEnv == nullptr || *pPortsEnv == '\0')
        {
            strError = "--com needs --ports DIR (or TARVOLD_PORTS set)";
            return EParseResult::Error;
        }
        options.strPortsDir = pPortsEnv;
    }
    return EParseResult::Run;
}

} // namespace tsim
