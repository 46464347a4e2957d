#pragma once

#include "UnitEntry.h"

#include <string>

// The texts of a unit's entry in the record's line forms, without the line end: a JSON object
// (one line per unit), and a CSV row under the header that a new file is given.
std::string EntryJsonLine(const SUnitEntry& entry);
std::string EntryCsvRow(const SUnitEntry& entry);
// The columns of the CSV form, in order; the JSON form uses the same names.
const char* EntryCsvHeader();
// The columns of the first form, before the entries identified themselves: a file of them takes
// no entries of this form, which a reader would take for one of its own.
const char* EntryCsvHeaderBefore();
// The columns of schema 2, before the device's reply and the bench's labels were kept: a file of
// them is refused as well, since its header would not name the fields of the rows after it.
const char* EntryCsvHeaderOf2();
