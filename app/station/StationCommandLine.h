#pragma once

#include "StationOptions.h"

#include <string>

enum class EStationParse
{
    Run,        // options are in SStationOptions
    Done,       // --help or --version: the text is to be shown, exit 0
    UsageError, // the text says what is wrong, exit 2
};

// Reads tarvold-station's command line by tarvold-cli's own rules for a station.
EStationParse ParseStationOptions(int argc, const char* const* argv, SStationOptions& options,
                                  std::string& strText);
