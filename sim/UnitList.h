#pragma once

#include "SimOptions.h"

#include <string>
#include <string_view>
#include <vector>

namespace tsim
{

// Reads a unit list as tarvold-sim's --units and --units-file take it: units one after the other,
// separated by ';' or a line end; each unit a list of items separated by ',' or blanks, each item
// KEY=VALUE or a switch (serial-mode, silent, dead); "-" alone is a unit as the run's options
// say. '#' begins a comment that runs to the end of its line. For example
//
//     device-version=1.6.0; model=OTHER_N2K; device-version=1.6.2; drop-after=20000
//
// Only the form is checked here; the values are CheckOptions' to judge, with the run's options.
// False, with strError naming the unit (from 1) and the item, on a mistake. strFile names the
// file the text came from ("" for none): each unit then notes its line (SUnitOptions::strSource)
// and messages give it.
bool ParseUnitList(std::string_view strText, const std::string& strFile,
                   std::vector<SUnitOptions>& units, std::string& strError);

// The keys of a unit, for the help text.
std::string UnitKeysText();

} // namespace tsim
