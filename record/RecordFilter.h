#pragma once

#include "RecordSource.h"

// The filter's own test of one entry, for a source that cannot ask its store to do it: an entry
// that ended at or after since and before until, of the station named, on the port named (a COM
// name in any case: "com7" is COM7).
bool IsSelected(const SRecordFilter& filter, const SUnitEntry& entry);
