#pragma once

#include "UnitEntry.h"

#include <chrono>
#include <optional>
#include <string>

// How the record stands, for a front end to show: failed (red, with what to do), or with
// entries that wait to reach a shared server.
struct SRecordState
{
    bool bFailed = false;
    std::string strError;   // why, and what to do, once failed
    bool bForwards = false; // entries go on to a shared server beside the local record
    unsigned nWaiting = 0;  // entries kept locally that the server does not have yet
    std::optional<std::chrono::system_clock::time_point> waitingSince; // the oldest of them
    bool bServerReachable = false; // the last call to the server succeeded
    std::string strServer;         // the server as it may be shown (its password masked)
    std::string strServerError;    // the last call's failure, "" when it succeeded
};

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
    // No more entries come (the station ended): a record that forwards its entries gives the
    // forwarder a last, short try, with a deadline; what it could not send stays for a later
    // run. Before the summary, from the thread that ends the station.
    virtual void Finish() {}
    // For a front end's view; callable from any thread.
    virtual SRecordState GetState() const
    {
        SRecordState state;
        state.bFailed = HasFailed();
        state.strError = state.bFailed ? GetError() : std::string();
        return state;
    }
};
