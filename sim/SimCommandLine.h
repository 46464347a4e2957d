#pragma once

#include "SimOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace tsim
{

// Everything tarvold-sim takes on its command line.
struct SProgramOptions
{
    SSimOptions sim;
    std::string strPortsDir;   // --ports (or TARVOLD_PORTS when only --com is given)
    std::optional<int> nCom;   // --com
    std::string strReportFile; // --report
    bool bOnce = false;        // --once
    std::string strUnits;      // --units, as given (its units are in sim.units)
    std::string strUnitsFile;  // --units-file
};

enum class EParseResult
{
    Run,
    Help,
    Version,
    Error
};

// Parses the arguments after the program name. pPortsEnv is the value of TARVOLD_PORTS (null
// when unset). Each option takes "--name VALUE" or "--name=VALUE"; --help (-h) anywhere gives
// Help, even when other options are wrong. On Error, strError names the option and what it takes.
EParseResult ParseCommandLine(const std::vector<std::string>& args, const char* pPortsEnv,
                              SProgramOptions& options, std::string& strError);

std::string UsageText();
// "tarvold-sim <version> (...)": the build's tool version and the firmware of its edition.
std::string VersionText();

// Exit codes of tarvold-sim.
constexpr int kExitOk = 0;        // stopped by a signal, or with --once: the image was good
constexpr int kExitFailure = 1;   // the terminal, the port link or the report could not be made
constexpr int kExitUsage = 2;     // bad command line
constexpr int kExitBadImage = 3;  // --once: the device's loader found the image bad
constexpr int kExitNoVerdict = 4; // --once: the session ended without any image
constexpr int kExitUnitsLeft = 5; // --once with a unit list: stopped before every unit had gone

} // namespace tsim
