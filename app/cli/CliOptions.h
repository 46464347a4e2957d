#pragma once

#include "ResultCode.h"

#include <string>
#include <vector>

// What tarvold-cli was asked to do.
struct SCliOptions
{
    int nPort = -1;            // COM number from -com; -1 none (--station: the first)
    std::string strDevicePath; // --port PATH (--station: the first)
    bool bYes = false;         // re-install the same version without asking
    bool bNo = false;          // never re-install the same version
    bool bJson = false;        // one JSON object per line on standard output
    std::string strTracePath;  // --trace FILE
    bool bListPorts = false;
    bool bVerify = false; // after the update, ask the device which firmware it runs

    // --station: unit after unit on every port given, each loaded, verified and recorded.
    bool bStation = false;
    std::vector<int> comPorts;            // every -com N, in the order given
    std::vector<std::string> devicePaths; // every --port PATH, in the order given
    bool bAllPorts = false;               // every port of the list, and those that appear later
    std::string strLogPath;  // --log FILE: the record (.jsonl, .csv, .db); "": the default database
    bool bReinstall = false; // load units that already run this image's version
    std::string strStationName; // --station-name NAME ("": the host name)
    std::string strOperator;    // --operator NAME, in every entry
    std::string strWorkOrder;   // --work-order TEXT, in every entry
};

enum class ECliParse
{
    Run,        // options are in SCliOptions
    Done,       // --help or --version: the text is to be printed, exit 0
    UsageError, // the text says what is wrong, exit 2
};

// Reads the arguments. options.bJson is set even when the text is a usage error, so that the
// error can be given as JSON. Each "-com N" is read with the dialog's rule (key in any case, the
// value as a decimal from its start); a value of 0 or without digits is a usage error, and so is
// a second -com outside --station. Everything else goes through the argument parser.
ECliParse ParseCliOptions(int argc, const char* const* argv, SCliOptions& options,
                          std::string& strText);
