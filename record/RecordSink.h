#pragma once

#include "UnitEntry.h"

#include <string>

// Where a station keeps its units' entries: a file of lines today, a database beside it later.
// An entry is either kept (and counted as written) or not kept at all (and given back to be
// printed): never both, never neither. A sink that cannot keep an entry says so, and takes
// nothing more: a unit must never go unrecorded behind the station's back.
//
// Threading: Write from any thread (the ports'), one entry at a time; the rest from any thread.
class cRecordSink
{
public:
    virtual ~cRecordSink() = default;

    // Makes the sink ready to take entries, and proves that it takes more before any unit is
    // begun. False, with GetError, when it cannot.
    virtual bool Open() = 0;
    // What Open did that its user should know, "" when nothing.
    virtual std::string GetNote() const = 0;
    // Gives the entry what identifies it (its record_id when it has none yet, its seq, the
    // station) and keeps it. True when the entry is durable; false when it is not. GetError says
    // why once the sink failed, and nothing more is kept from then on.
    virtual bool Write(SUnitEntry& entry) = 0;
    virtual std::string GetError() const = 0;
    virtual bool HasFailed() const = 0;
    // The sink as its user named it (the file's path), to be shown.
    virtual std::string GetName() const = 0;
    // The bench's name that every entry is given.
    virtual std::string GetStation() const = 0;
};
