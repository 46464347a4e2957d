#pragma once

#include "ConsoleReporter.h"
#include "StationPort.h"
#include "TerminalBlock.h"
#include "TimeLeftEstimator.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What a station's summary says.
struct SStationSummary
{
    unsigned nUnits = 0;
    unsigned nPassed = 0;
    unsigned nFailed = 0;
    // (code, its words): how many. Words of their own make a row of their own: result 9 is
    // "still runs another version" or "did not answer", which a bench tells apart.
    std::map<std::pair<int, std::string>, unsigned> byResult;
    std::vector<std::pair<std::string, SPortView>> byPort; // in the ports' order
    std::vector<std::string> halfWritten;                  // "COM7 unit 3"
    std::string strRecord;
    std::string strStation; // the name the entries carry
    unsigned nRecorded = 0;
    unsigned nNotRecorded = 0;
    int nExitCode = 0;
    std::string strEnding; // how the station ended, in words
};

// The station on a terminal, in a log, or as JSON lines.
//  - Terminal: one row per port, redrawn in place to the window's width (the port, what it does
//    with the percentage and the time left, the last unit's result, the counts passed and
//    failed), and a totals line.
//  - Plain (not a terminal): one line per event, prefixed by the time and the port; a progress
//    line per 10 percent.
//  - JSON: one object per event, each with a "port" field; progress per whole percent; last the
//    result line with the summary.
// What went wrong goes to the error stream as well, apart from JSON mode.
//
// Threading: the station's thread only.
class CStationView
{
public:
    CStationView(std::FILE* pOut, std::FILE* pErr, EOutputMode mode);

    void SetClock(std::function<double()> fnSeconds) { m_fnClock = std::move(fnSeconds); }
    void SetTerminalSize(CTerminalBlock::SizeFn fnSize);

    void Event(const SPortEvent& event);
    // The ports as they stand now, every few hundred milliseconds and after events.
    void Draw(const std::vector<SPortView>& ports);
    void Note(const std::string& strText);
    void Error(const std::string& strText);
    // An error whose text must stay whole (an entry to be copied back into the record by hand):
    // one line on the error stream, never broken to the terminal's width.
    void ErrorLine(const std::string& strText);
    void Summary(const SStationSummary& summary);

    // A port's row: what it does now.
    static std::string Activity(const SPortView& port, const std::string& strTimeLeft);

private:
    double Elapsed() const;
    // The width that what is written once (notes, events, the summary) is broken to: the
    // terminal's, 0 (as it stands) in a log.
    std::size_t LineWidth() const;
    std::FILE* Problems();
    std::vector<std::string> Rows(const std::vector<SPortView>& ports);
    void DrawProgress(const SPortView& port);

    std::FILE* m_pOut;
    std::FILE* m_pErr;
    EOutputMode m_mode;
    CTerminalBlock m_block;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::function<double()> m_fnClock;
    // Per port: the time left of its image, and the last progress step written (plain, JSON).
    std::map<std::string, CTimeLeftEstimator> m_timeLeft;
    std::map<std::string, int> m_lastStep;
    std::vector<SPortView> m_lastPorts;
};
