#pragma once

#include "ConsoleReporter.h"
#include "PortStatus.h"
#include "TerminalBlock.h"
#include "TimeLeftEstimator.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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
class CStationConsole
{
public:
    CStationConsole(std::FILE* pOut, std::FILE* pErr, EOutputMode mode);

    void SetClock(std::function<double()> fnSeconds) { m_fnClock = std::move(fnSeconds); }
    void SetTerminalSize(CTerminalBlock::SizeFn fnSize);

    void Event(const SPortEvent& event);
    // The ports as they stand now, every few hundred milliseconds and after events.
    void Draw(const std::vector<SPortStatus>& ports);
    void Note(const std::string& strText);
    void Error(const std::string& strText);
    // An error whose text must stay whole (an entry to be copied back into the record by hand):
    // one line on the error stream, never broken to the terminal's width.
    void ErrorLine(const std::string& strText);
    void Summary(const SStationSummary& summary);
    // How the record stands, every time the ports are drawn: a record that forwards to a shared
    // server gets a row of its own on a terminal, and a line when the server is lost or found.
    void Record(const SRecordState& state);

    // The shared server's row: reached or not, what waits for it since when, and why.
    static std::string ServerLine(const SRecordState& state);

    // A port's row: what it does now.
    static std::string Activity(const SPortStatus& port, const std::string& strTimeLeft);

private:
    double Elapsed() const;
    // The width that what is written once (notes, events, the summary) is broken to: the
    // terminal's, 0 (as it stands) in a log.
    std::size_t LineWidth() const;
    std::FILE* Problems();
    std::vector<std::string> Rows(const std::vector<SPortStatus>& ports);
    void DrawProgress(const SPortStatus& port);

    std::FILE* m_pOut;
    std::FILE* m_pErr;
    EOutputMode m_mode;
    CTerminalBlock m_block;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::function<double()> m_fnClock;
    // Per port: the time left of its image, and the last progress step written (plain, JSON).
    std::map<std::string, CTimeLeftEstimator> m_timeLeft;
    std::map<std::string, int> m_lastStep;
    std::vector<SPortStatus> m_lastPorts;
    SRecordState m_record; // as Record last had it
};
