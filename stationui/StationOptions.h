#pragma once

#include "Station.h"
#include "UnitEntry.h"

#include <string>

// What tarvold-station was started with: the station's options of tarvold-cli --station (-com N,
// --port PATH, --all-ports, --log, --reinstall, --station-name, --operator, --work-order), read
// by the same rules (the program's StationCommandLine). With its ports it starts at once; without
// them it opens on its setup, filled in with what was given.
struct SStationOptions
{
    SStationSetup setup;
    std::string strLog;      // --log: the record
    SRecordLabels labels;    // --station-name, --operator, --work-order
    bool bStartNow = false;  // the ports are given
    std::string strHostName; // the bench's name when none is given
};
