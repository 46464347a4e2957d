#pragma once

#include "Station.h"
#include "UnitEntry.h"

#include <string>

// What tarvold-station was started with: the station's options of tarvold-cli --station (-com N,
// --port PATH, --all-ports, --log, --reinstall, --station-name, --operator, --work-order), read
// by the same rules. With its ports and its record it starts at once; with less it opens on its
// setup, filled in with what was given.
struct SStationOptions
{
    SStationSetup setup;
    std::string strLog;     // --log: the record
    SRecordLabels labels;   // --station-name, --operator, --work-order
    bool bStartNow = false; // the ports and the record are given
};

enum class EStationParse
{
    Run,        // options are in SStationOptions
    Done,       // --help or --version: the text is to be shown, exit 0
    UsageError, // the text says what is wrong, exit 2
};

EStationParse ParseStationOptions(int argc, const char* const* argv, SStationOptions& options,
                                  std::string& strText);
