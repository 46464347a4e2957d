#pragma once

#include "StationSettings.h"

#include <string>
#include <vector>

// How the station window was started.
struct SStationStart
{
    SStationSettings settings;
    bool bStartNow = false; // the ports and the record were given: no setup to fill
};

// The station window's command line: tarvold-cli --station's options, read by its parser. Without
// ports (or without --log) the window opens on its setup with what was given. False with the
// parser's words in strText when the line is wrong; bDone with the text for --help/--version.
bool ReadStationCommandLine(const std::vector<std::string>& args, SStationStart& start, bool& bDone,
                            std::string& strText);
