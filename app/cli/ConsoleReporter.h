#pragma once

#include "LoadStatus.h"
#include "MessageSink.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class CLoadState;

// One look at the load state, taken on the drawing tick.
struct SStateSnapshot
{
    LoadStatus status = STATUS_NOT_CONNECTED;
    bool bFirmwareKnown = false;
    std::string strFirmware;
    std::uint32_t nProgress = 0;
    std::uint32_t nTotal = 0;
    std::uint32_t nSecondsLeft = 0;

    static SStateSnapshot Take(const CLoadState& state);
};

enum class EOutputMode
{
    Terminal, // a status block and a progress bar, redrawn in place
    Plain,    // a line per status change and a progress line per 5 percent (logs, pipes)
    Json,     // one JSON object per line
};

// Draws a load on a terminal, into a log, or as JSON lines.
// Threading: Draw and Result come from the drawing thread, Message and Note from the load's
// worker; all of them serialise on one lock.
class CConsoleReporter
{
public:
    CConsoleReporter(std::FILE* pOut, EOutputMode mode);

    void Draw(const SStateSnapshot& snapshot);
    // A message box of the load and how it was answered; strNote says why, when not asked.
    void Message(const SMessage& message, EMessageAnswer answer, const std::string& strNote);
    // A line of the tool's own (a warning about Ctrl-C, for instance).
    void Note(const std::string& strText);
    void Result(LoadStatus status, int nExitCode);

    // Puts the question on the terminal and reads the answer; false for anything but yes.
    bool AskYesNo(const std::string& strQuestion, std::FILE* pIn);

    EOutputMode GetMode() const { return m_mode; }

private:
    double Elapsed() const;
    void EndBlock();
    void DrawTerminal(const SStateSnapshot& snapshot);
    void DrawPlain(const SStateSnapshot& snapshot);
    void DrawJson(const SStateSnapshot& snapshot);

    std::mutex m_lock;
    std::FILE* m_pOut;
    EOutputMode m_mode;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    bool m_bBlockShown = false; // terminal: a status block is on screen to redraw
    std::string m_strFirmware;  // last version the device reported ("" none)
    bool m_bFirmwareSeen = false;
    int m_nLastStatus = -1;            // plain: last status written
    std::string m_strLastFirmwareLine; // plain: last firmware line written
    int m_nLastProgressStep = -1;      // plain: last 5-percent step written
};
