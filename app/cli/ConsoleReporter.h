#pragma once

#include "LoadStatus.h"
#include "MessageSink.h"
#include "RunResult.h"
#include "TerminalBlock.h"
#include "TimeLeftEstimator.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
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

    static SStateSnapshot Take(const CLoadState& state);
};

enum class EOutputMode
{
    Terminal, // a status block and a progress bar, redrawn in place
    Plain,    // a line per status change and a progress line per 5 percent (logs, pipes)
    Json,     // one JSON object per line
};

// Draws a load on a terminal, into a log, or as JSON lines. What went wrong (a warning box, a
// note of the tool's own, an error) goes to the error stream, apart from the progress; in JSON
// mode everything is a line of the output as well.
// Threading: Draw and Result come from the drawing thread, Message, the question and Note from
// the load's worker or the signal watcher; all of them serialise on one lock, which is never
// held while a person is asked.
class CConsoleReporter
{
public:
    CConsoleReporter(std::FILE* pOut, std::FILE* pErr, EOutputMode mode);

    void Draw(const SStateSnapshot& snapshot);
    // A message box of the load and how it was answered; strNote says why, when not asked.
    void Message(const SMessage& message, EMessageAnswer answer, const std::string& strNote);
    // A line of the tool's own (a warning about Ctrl-C, for instance).
    void Note(const std::string& strText);
    // An error of the tool's own (a trace that cannot be written, for instance).
    void Error(const std::string& strText);
    // What the device answered after the update.
    void Confirmation(const SConfirmation& confirmation);
    // The closing line: the status, or the stop that ended the load, with the exit code; what
    // it means for the device; a warning (to the error stream); the device's answer (--verify).
    void Result(const SRunResult& result);

    // Puts the question on the terminal; the caller reads the answer, then ends the question.
    // Drawing waits meanwhile, so that the prompt stays where the person types.
    void BeginQuestion(const std::string& strQuestion);
    void EndQuestion(bool bAnswered);

    EOutputMode GetMode() const { return m_mode; }
    // The clock of the output's times and of the time left: seconds since the reporter was made,
    // unless a test sets a virtual one.
    void SetClock(std::function<double()> fnSeconds) { m_fnClock = std::move(fnSeconds); }
    // The terminal's size, read before every drawing: the output stream's own, unless a test
    // sets another.
    void SetTerminalSize(CTerminalBlock::SizeFn fnSize);
    // Terminal: draws the last state again when the window's width changed since it was drawn.
    // The drawing thread calls it now and then, so that the block follows a resize even while
    // the state stands still.
    void FollowResize();

private:
    double Elapsed() const;
    // The time left at the pace measured so far: seconds, rounded; nothing while not known.
    std::optional<std::uint32_t> SecondsLeft() const;
    // "2 min 52 s left", or what stands in for it while the pace is not known.
    std::string TimeLeftText() const;
    void EndBlock();
    // The width that what is written once is broken to: the terminal's, 0 (as it stands) else.
    std::size_t LineWidth() const;
    // The progress line in the width the block has: the bar gets narrower first, then the byte
    // counts go.
    std::string ProgressLine(const SStateSnapshot& snapshot) const;
    // A line goes above the terminal's status block: the block is taken off the screen first and
    // put back below the line afterwards, so that a run that says something leaves no stale
    // copy of its block behind.
    std::FILE* AboveBlock(std::FILE* pTo);
    void PutBackBlock();
    // The stream for what went wrong, above the status block.
    std::FILE* Problems();
    void DrawLocked(const SStateSnapshot& snapshot);
    void DrawTerminal(const SStateSnapshot& snapshot);
    void DrawPlain(const SStateSnapshot& snapshot);
    void DrawJson(const SStateSnapshot& snapshot);

    std::mutex m_lock;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    EOutputMode m_mode;
    bool m_bAsking = false;           // a question waits for its answer
    bool m_bDrawPending = false;      // a drawing was held back while asking
    SStateSnapshot m_pendingSnapshot; // the one to draw then
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::function<double()> m_fnClock;
    CTimeLeftEstimator m_timeLeft;
    CTerminalBlock m_block;        // terminal: the status block, redrawn in place
    SStateSnapshot m_lastSnapshot; // terminal: what the block shows
    bool m_bLifted = false;        // terminal: the block was taken off for a line above it
    std::size_t m_nDrawnWidth = 0; // terminal: the width it was drawn for
    std::string m_strFirmware;     // last version the device reported ("" none)
    bool m_bFirmwareSeen = false;
    int m_nLastStatus = -1;            // plain: last status written
    std::string m_strLastFirmwareLine; // plain: last firmware line written
    int m_nLastProgressStep = -1;      // plain: last 5-percent step written
};
