#pragma once

#include "LoadStatus.h"
#include "UnitEntry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a station shows of its ports, whatever draws it (a terminal, a window): each port's
// config, what it does now, what it tells as it goes, and the station's summary at its end.

// Which port a station's loop serves, and how.
struct SStationPortConfig
{
    int nCom = 0;           // its COM number; 0 when it is given by its device path
    std::string strPath;    // --port PATH ("" for a COM number)
    std::string strName;    // as the views show it: "COM7", or the path
    std::string strComName; // "COM7" ("" for a device path that has no COM number)
    bool bReinstall = false;
};

// What a port is doing, as its row shows it.
enum class EPortActivity
{
    Starting,
    Waiting,         // for a unit
    Fault,           // the port cannot be used now (gone, busy); it is looked for again
    Loading,         // a unit was found: decided, loaded
    Verifying,       // asked which firmware it runs now
    AwaitingRemoval, // recorded: waiting for it to be taken off
    Ended,
};

struct SPortStatus
{
    std::string strName;
    std::string strUsbPath;       // its adapter's, once the port found it ("" unknown, on-board)
    std::string strAdapterSerial; // "" when the adapter reports none
    EPortActivity activity = EPortActivity::Starting;
    std::string strDetail;                    // why it waits, what the fault is
    LoadStatus status = STATUS_NOT_CONNECTED; // while loading
    std::uint32_t nProgress = 0;
    std::uint32_t nTotal = 0;
    // The device has left its firmware for its loader and its image is not whole yet: taken off
    // now, it is left half-written.
    bool bWriting = false;
    unsigned nUnit = 0;  // the unit being served, or the last one
    std::string strLast; // the last unit's result in words
    bool bLastPassed = false;
    std::string strLastModel;  // the last unit's model word ("" when it never answered)
    std::string strLastBefore; // the version it ran before its load
    std::string strLastAfter;  // the version it confirmed after it ("" not confirmed)
    unsigned nPassed = 0;
    unsigned nFailed = 0;
};

// What a port tells its station as it goes.
enum class EPortEvent
{
    Waiting,   // for a unit, and why none is there
    Fault,     // the port cannot be used now
    Unit,      // a unit was found
    Verifying, // its device is asked which firmware it runs now
    Recorded,  // its entry was given to the record
    Remove,    // the unit is to be taken off
    Removed,   // it was taken off, or replaced by another
    Ended,     // the port takes no more units
};
// The event's word, as the JSON lines and the tests know it ("waiting", "recorded"...).
const char* PortEventName(EPortEvent kind);

// What a port tells its station as it goes (on the port's thread).
struct SPortEvent
{
    std::string strPort;
    EPortEvent kind = EPortEvent::Waiting;
    std::string strText; // in words
    unsigned nUnit = 0;
    std::optional<SUnitEntry> entry; // Recorded: the unit's entry
    bool bRecorded = true;           // ... and whether the record took it
    bool bHalfWritten = false;       // ... and whether its unit was left half-written
    bool bFatal = false;             // the station cannot go on (its own image is damaged)
};

// What a station's summary says.
struct SStationSummary
{
    unsigned nUnits = 0;
    unsigned nPassed = 0;
    unsigned nFailed = 0;
    // (code, its words): how many. Words of their own make a row of their own: result 9 is
    // "still runs another version" or "did not answer", which a bench tells apart.
    std::map<std::pair<int, std::string>, unsigned> byResult;
    std::vector<std::pair<std::string, SPortStatus>> byPort; // in the ports' order
    std::vector<std::string> halfWritten;                    // "COM7 unit 3"
    std::string strRecord;
    std::string strStation; // the name the entries carry
    unsigned nRecorded = 0;
    unsigned nNotRecorded = 0;
    int nExitCode = 0;
    std::string strEnding; // how the station ended, in words
};
