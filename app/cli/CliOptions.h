#pragma once

#include <string>

// What tarvold-cli was asked to do.
struct SCliOptions
{
    int nPort = -1;            // COM number from -com; -1 none
    std::string strDevicePath; // --port PATH
    bool bYes = false;         // re-install the same version without asking
    bool bNo = false;          // never re-install the same version
    bool bJson = false;        // one JSON object per line on standard output
    std::string strTracePath;  // --trace FILE
    bool bListPorts = false;
    bool bVerify = false; // after the update, ask the device which firmware it runs
};

enum class ECliParse
{
    Run,        // options are in SCliOptions
    Done,       // --help or --version: the text is to be printed, exit 0
    UsageError, // the text says what is wrong, exit 2
};

// Reads the arguments. options.bJson is set even when the text is a usage error, so that the
// error can be given as JSON. "-com N" follows the dialog's rule (key in any case, the value read
// as a decimal from its start, 0 or no digits ignored, the last non-zero value wins); everything
// else goes through the argument parser.
ECliParse ParseCliOptions(int argc, const char* const* argv, SCliOptions& options,
                          std::string& strText);

// The exit codes, for the help text and the README.
inline constexpr int kExitComplete = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPortNotOpened = 3;
inline constexpr int kExitNotDetected = 4;
inline constexpr int kExitWrongReceiverPort = 5;
inline constexpr int kExitIncompatible = 6;
inline constexpr int kExitSameFirmware = 7;
inline constexpr int kExitConnectionLost = 8;
inline constexpr int kExitNotConfirmed = 9;
