#pragma once

#include "HexLoader.h"
#include "SimOptions.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tsim
{

// One line that the receiver read from the PC outside the pass-through (the line that ended a
// pass-through included).
struct SCommandRecord
{
    std::uint64_t nTimeMs = 0;
    // The PC's line speed: of the line's first byte, or of its first byte sent at a wrong speed.
    unsigned nLineSpeed = 0;
    // Every byte arrived at the rate of the receiver's port. Bytes at a wrong speed are garbage
    // to the receiver and never end a line, so a line that is not understood can span several
    // of the PC's lines, up to the first line end sent at the right speed.
    bool bUnderstood = false;
    std::string strText; // the bytes as the PC sent them, without the final line end (raw)
};

struct SPassThroughSession
{
    std::uint64_t nStartMs = 0;
    std::optional<std::uint64_t> nEndMs; // unset while still passing through
    std::uint64_t nBytes = 0;            // bytes that reached port C in this session
    std::string strEnding;               // "$JCONN,X", "line dropped", "run ended" or ""
};

struct SEventRecord
{
    std::uint64_t nTimeMs = 0;
    std::string strText;
};

// Where the receiver stands: filled in when the report is taken.
struct SReceiverSnapshot
{
    bool bPresent = true; // on the PC's line (a unit may have taken it off)
    char cPcPort = 'A';
    unsigned nStartRate = 0;        // rate of the PC's port when the run began
    std::map<char, unsigned> rates; // every port's rate now
    bool bPeriodicOutput = false;
    bool bPassThrough = false;
    bool bLineDropped = false;
    std::uint64_t nJiUnderstood = 0;
};

struct SDeviceSnapshot
{
    bool bPresent = true; // on port C (a unit may have taken it off)
    std::string strModel;
    std::string strStartVersion;
    std::string strVersion; // now
    std::string strMode;    // "N2K" or "SERIAL"
    bool bInLoader = false;
    bool bRestarted = false;                     // came back up after a good image
    std::optional<std::uint64_t> nAnnouncedSize; // size given with the loader-entry command
};

// One unit of a unit list: what it was, when it came and went, and what its loader concluded.
struct SUnitRecord
{
    unsigned nNumber = 0; // from 1, in the order of the list
    SUnitPlan plan;
    std::optional<std::uint64_t> nArrivedMs; // unset while it waits for its turn
    // The first command line the receiver understood after it arrived, and the first time its
    // device heard from the PC (a relayed command, pass-through bytes): its wait runs from the
    // latter, or without one from the former.
    std::optional<std::uint64_t> nSpokenToMs;
    std::optional<std::uint64_t> nAskedMs;
    std::optional<std::uint64_t> nLoaderMs;  // its device entered its loader
    std::optional<std::uint64_t> nRemovedMs; // unset while on the fixture (or still to come)
    std::string strRemovedBecause;           // why it was taken off; "" while not
    std::uint64_t nPassThroughBytes = 0;     // bytes passed through to its device
    SDeviceSnapshot device;                  // as it was taken off, or as it is now
    std::vector<SVerdict> verdicts;          // its loader's, in order
};

// Where the run's port is: its COM link and its terminal.
struct SPortRecord
{
    std::optional<int> nCom;
    std::string strLink;     // DIR/COM<n>; empty without a link or while the port is gone
    std::string strTerminal; // the terminal's slave; empty while the port is gone
};

// An account of one run. Times are milliseconds since the simulator started: real ones in
// real-time mode, simulated ones in manual mode.
struct SReport
{
    SSimOptions options;
    std::vector<SCommandRecord> commands;
    std::string strPassThrough; // every byte that reached port C while passing through
    std::vector<SPassThroughSession> passThroughSessions;
    std::vector<SVerdict> verdicts; // one per HEX stream the loader finished
    std::vector<SEventRecord> events;
    SReceiverSnapshot receiver;
    SDeviceSnapshot device;
    std::vector<SUnitRecord> units; // the unit list's, every unit, in order (empty without one)
    SPortRecord port;
    std::uint64_t nFromPcTotal = 0;
    std::uint64_t nToPcTotal = 0;
    std::uint64_t nToPcDropped = 0; // output the PC's side had no room for
    std::uint64_t nNowMs = 0;
};

// The report as JSON (one line). Raw wire bytes (command lines, the pass-through stream's first
// and last 256 bytes) are written as hex strings, so that every JSON reader gets the exact bytes
// back; a command line that is all printable ASCII is also given as text. The pass-through
// stream itself is summarised by its length and SHA-256.
std::string ReportToJson(const SReport& report);

} // namespace tsim
