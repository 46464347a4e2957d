#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a station window draws, whatever toolkit draws it: every text as it is shown, and each
// colour as a role with its colour. Both windows (Qt, Win32) draw these and nothing of their own,
// so that the same station reads the same on either.

// What a tile shows, as its colour and its one-word badge say it. The text says it too: a tile is
// never read by its colour alone.
enum class ETileRole
{
    Idle,    // starting, ended
    Waiting, // for a unit
    Busy,    // detecting, loading, verifying
    Passed,  // the unit passed: remove it
    Failed,  // the unit failed: remove it
    Fault,   // the port cannot be used now
};

// How the record stands, as the top of the window colours it.
enum class ERecordRole
{
    Fine,    // every entry is written
    Waiting, // entries wait for the server; they are kept locally meanwhile
    Failed,  // the record cannot be written: no new unit begins
};

// A colour as 8-bit red, green, blue.
struct SRgb
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const SRgb&) const = default;
};

// The colours of a role: its background and the text on it. Passed and failed are a bluish green
// and a vermilion, which stay apart (in hue and in lightness) for the common red-green colour
// blindnesses; the text on each reads at a contrast of 4.5:1 or more.
struct SRoleColours
{
    SRgb background;
    SRgb text;
};
SRoleColours TileColours(ETileRole role);
SRoleColours RecordColours(ERecordRole role);

// One port's tile.
struct STileView
{
    std::string strPort;  // "COM7", or the device path
    std::string strWhere; // "USB 1-1.2, serial A1B2C3"; "" when the port has no adapter known
    ETileRole role = ETileRole::Idle;
    std::string strBadge;       // the role in one word: "WAITING", "LOADING", "PASSED", "FAILED"...
    std::string strState;       // what it does now, in words: "Unit 3: loading 45 %"
    int nPercent = -1;          // the bar while an image is written, 0..100; -1 no bar
    std::string strTimeLeft;    // "1 min 5 s left" while loading, once the pace is known
    bool bDoNotRemove = false;  // its unit is being written
    std::string strDoNotRemove; // "Writing: do not remove the unit" while bDoNotRemove
    std::string strLast;        // "Last unit passed: update complete, confirmed"; "" none yet
    // "Model TNM2: 1.5.0 before, 1.6.2 after", "Model TNM2: 1.6.2, left as it was" (already
    // current); "" none known
    std::string strLastVersions;
    std::string strCounts; // "2 passed, 1 failed, 3 total"
    bool operator==(const STileView&) const = default;
};

// The top of the window.
struct STopView
{
    std::string strTotals; // "12 units: 11 passed, 1 failed, 92 % passed, 34 units per hour"
    std::string strBench;  // "Taking units on 3 ports", "Stopping: ...", "Ended: ..."
    ERecordRole recordRole = ERecordRole::Fine;
    std::string strRecord;      // "Record: /srv/bench/units.jsonl"
    std::string strRecordState; // how it stands, and what to do when it failed
    std::string strImage;       // "Image: Tolvan NMEA2000 1.6.2, SHA-256 0f3a..."
    std::string strProblem;     // the station's own problem (its image damaged), what to do
    bool operator==(const STopView&) const = default;
};

// One entry of the last units' list.
struct SLastUnit
{
    std::string strTime;     // its end, as the window's clock shows it ("10:31:05")
    std::string strPort;     // "COM7"
    std::string strResult;   // "passed: update complete, confirmed"
    std::string strVersions; // "TNM2: 1.5.0 before, 1.6.2 after"
    std::string strLine;     // the list's row: time, port, unit, result and versions
    std::string strWhole;    // the whole entry, one field a line (double-click, Enter)
    bool bPassed = false;
    bool bRecorded = true; // false: the record did not take it; strWhole says what to copy
};

// The question before the station is stopped at once (Stop now, closing the window).
struct SStopQuestion
{
    std::string strTitle;
    std::string strText;
    std::string strStop;                  // the button that stops: "Stop now"
    std::string strGoOn;                  // the button that goes on
    std::vector<std::string> halfWritten; // "COM7 unit 3": what stopping now leaves half-written
};

// How the station runs, as its front end knows it (CStation's IsDraining, IsStopped, HasEnded).
enum class EBenchState
{
    Running,  // taking units
    Draining, // no new units; the units under way are finished
    Stopping, // every port stops at once
    Ended,
};

// The grid of tiles for a client area.
struct STileGrid
{
    int nColumns = 1;
    int nRows = 0;
    int nTileWidth = 0;
    int nTileHeight = 0;
    bool bScrolls = false; // the tiles are taller than the area at their smallest: it scrolls
};
