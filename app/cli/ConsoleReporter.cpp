#include "ConsoleReporter.h"

#include "LoadState.h"
#include "LoadStatus.h"
#include "TextEscape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
// The bar's widest and narrowest inner widths. The lower limit wins over the window: on a very
// narrow terminal the line runs past the edge.
constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kNarrowestBar = 10;

// Output is cut at 159 characters, so this suits short, bounded pieces such as the counts, not
// free text.
std::string Format(const char* format, auto... args)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

const char* AnswerWord(EMessageAnswer answer)
{
    switch (answer)
    {
    case EMessageAnswer::Yes:
        return "yes";
    case EMessageAnswer::No:
        return "no";
    case EMessageAnswer::Ok:
        break;
    }
    return "ok";
}
} // namespace

// The version is read only when the state says it is known; otherwise strFirmware stays empty and
// bFirmwareKnown tells the two cases apart.
SStateSnapshot SStateSnapshot::Take(const CLoadState& state)
{
    SStateSnapshot snapshot;
    snapshot.status = state.GetStatus();
    snapshot.bFirmwareKnown = state.IsFirmwareKnown();
    if (snapshot.bFirmwareKnown)
    {
        snapshot.strFirmware = state.GetFirmware();
    }
    snapshot.nProgress = state.GetProgress();
    snapshot.nTotal = state.GetProgressTotal();
    return snapshot;
}

CConsoleReporter::CConsoleReporter(std::FILE* pOut, std::FILE* pErr, EOutputMode mode)
    : m_pOut(pOut)
    , m_pErr(pErr)
    , m_mode(mode)
    , m_block(pOut, [pOut] { return TerminalSize(pOut); })
{
}

// The size function is fixed when a block is built, so a new block replaces the old one and knows
// nothing of lines already drawn. Call this before the first drawing.
void CConsoleReporter::SetTerminalSize(CTerminalBlock::SizeFn fnSize)
{
    std::lock_guard lock(m_lock);
    m_block = CTerminalBlock(m_pOut, std::move(fnSize));
}

void CConsoleReporter::FollowResize()
{
    std::lock_guard lock(m_lock);
    // A redraw during a question would write over the prompt. DrawTerminal is called directly, not
    // DrawLocked, so that a resize doesn't feed the estimator the same progress a second time.
    if (m_mode == EOutputMode::Terminal && m_block.IsShown() && !m_bAsking &&
        m_block.Width() != m_nDrawnWidth)
    {
        DrawTerminal(m_lastSnapshot);
    }
}

double CConsoleReporter::Elapsed() const
{
    if (m_fnClock)
    {
        return m_fnClock();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

// An unknown time stays distinct from zero seconds: the text says "measuring" and JSON gives null.
// A known 171.6 becomes 172.
std::optional<std::uint32_t> CConsoleReporter::SecondsLeft() const
{
    const std::optional<double> seconds = m_timeLeft.SecondsLeft();
    if (!seconds)
    {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::lround(*seconds));
}

std::string CConsoleReporter::TimeLeftText() const
{
    const std::optional<std::uint32_t> seconds = SecondsLeft();
    return seconds ? FormatDuration(*seconds) + " left" : std::string("time left: measuring");
}

void CConsoleReporter::Draw(const SStateSnapshot& snapshot)
{
    std::lock_guard lock(m_lock);
    if (m_bAsking && m_mode == EOutputMode::Terminal)
    {
        // Each held-back snapshot replaces the one before, so only the newest is drawn after the
        // answer. The other modes have no block to protect and keep writing during a question.
        m_pendingSnapshot = snapshot;
        m_bDrawPending = true;
        return;
    }
    DrawLocked(snapshot);
}

void CConsoleReporter::DrawLocked(const SStateSnapshot& snapshot)
{
    // Must come before the switch: all three writers read the time left, which would otherwise lag
    // one snapshot behind.
    m_timeLeft.Observe(Elapsed(), snapshot.nProgress, snapshot.nTotal);
    // The version stays on show once reported, as in the dialog, even when the restore step
    // clears the flag to wait for a new announcement.
    if (snapshot.bFirmwareKnown)
    {
        m_strFirmware = snapshot.strFirmware;
        m_bFirmwareSeen = true;
    }
    switch (m_mode)
    {
    case EOutputMode::Terminal:
        DrawTerminal(snapshot);
        break;
    case EOutputMode::Plain:
        DrawPlain(snapshot);
        break;
    case EOutputMode::Json:
        DrawJson(snapshot);
        break;
    }
    // A pipe or file is fully buffered by default; without this a reader following the output
    // would see lines late and in bursts.
    std::fflush(m_pOut);
}

// Example: 50000 of 100000 bytes with "2 min 52 s left" makes a 41-character tail. At width 80 the
// full bar fits (3 + 30 + 41 = 74). At width 60 the bar shrinks to 16. At width 50 only 6 cells
// would remain, below the minimum of 10, so the byte counts go, the tail drops to 21 and the bar
// gets 26.
std::string CConsoleReporter::ProgressLine(const SStateSnapshot& snapshot) const
{
    if (snapshot.nTotal == 0)
    {
        return "Progress: N/A";
    }
    const std::uint32_t nPercent = ProgressPercent(snapshot.nProgress, snapshot.nTotal);
    const std::string strCounts =
        Format("%3u%%  %u/%u bytes  ", nPercent, snapshot.nProgress, snapshot.nTotal);
    const std::string strShortCounts = Format("%3u%%  ", nPercent);
    const std::string strLeft = TimeLeftText();
    const std::size_t nWidth = m_block.Width();
    // The bar's brackets and the blank after it.
    const std::size_t nFrame = 3;
    std::string strTail = strCounts + strLeft;
    std::size_t nBar = kBarWidth;
    if (nFrame + nBar + strTail.size() > nWidth)
    {
        // The sizes are unsigned, so the comparison has to come before the subtraction; a window
        // narrower than the tail would otherwise wrap to a huge bar width.
        const std::size_t nRoom =
            nWidth > nFrame + strTail.size() ? nWidth - nFrame - strTail.size() : 0;
        nBar = std::max(nRoom, kNarrowestBar);
        if (nFrame + nBar + strTail.size() > nWidth)
        {
            strTail = strShortCounts + strLeft;
            const std::size_t nShortRoom =
                nWidth > nFrame + strTail.size() ? nWidth - nFrame - strTail.size() : 0;
            // Dropping long byte counts can free more room than a full bar needs, hence the upper
            // limit as well as the lower one.
            nBar = std::clamp(nShortRoom, kNarrowestBar, kBarWidth);
        }
    }
    // Rounds down, so the bar is full only at 100 percent: 99 percent of 30 cells fills 29. The
    // cap keeps nBar - nFilled below from wrapping if the percentage ever exceeds 100.
    const std::size_t nFilled = std::min<std::size_t>(nPercent, 100) * nBar / 100;
    std::string line;
    line.reserve(nFrame + nBar + strTail.size());
    line += '[';
    line.append(nFilled, '#');
    line.append(nBar - nFilled, '-');
    line += "] ";
    line += strTail;
    return line;
}

void CConsoleReporter::DrawTerminal(const SStateSnapshot& snapshot)
{
    m_lastSnapshot = snapshot;
    m_nDrawnWidth = m_block.Width();
    m_block.Draw(
        {std::string(GetStatusText(snapshot.status)),
         "Firmware on Device: " + (m_bFirmwareSeen ? EscapeUnprintable(m_strFirmware) : "N/A"),
         ProgressLine(snapshot)});
}

void CConsoleReporter::DrawPlain(const SStateSnapshot& snapshot)
{
    const double t = Elapsed();
    if (static_cast<int>(snapshot.status) != m_nLastStatus)
    {
        m_nLastStatus = snapshot.status;
        const std::string_view text = GetStatusText(snapshot.status);
        std::fprintf(m_pOut, "[%7.1fs] %.*s\n", t, static_cast<int>(text.size()), text.data());
    }
    if (m_bFirmwareSeen)
    {
        const std::string line = "Firmware on Device: " + EscapeUnprintable(m_strFirmware);
        if (line != m_strLastFirmwareLine)
        {
            m_strLastFirmwareLine = line;
            std::fprintf(m_pOut, "[%7.1fs] %s\n", t, line.c_str());
        }
    }
    if (snapshot.nTotal > 0 && snapshot.nProgress > 0)
    {
        const int nStep =
            static_cast<int>(ProgressPercent(snapshot.nProgress, snapshot.nTotal) / 5);
        if (nStep != m_nLastProgressStep)
        {
            m_nLastProgressStep = nStep;
            std::fprintf(m_pOut, "[%7.1fs] Progress: %u/%u (%u%%), %s\n", t, snapshot.nProgress,
                         snapshot.nTotal, ProgressPercent(snapshot.nProgress, snapshot.nTotal),
                         TimeLeftText().c_str());
        }
    }
}

// Writes a line for each snapshot it gets, changed or not. The strings built inside the call live
// until fprintf returns, so their c_str() pointers stay valid.
void CConsoleReporter::DrawJson(const SStateSnapshot& snapshot)
{
    const std::optional<std::uint32_t> secondsLeft = SecondsLeft();
    std::fprintf(m_pOut,
                 "{\"t\":%.3f,\"status\":%d,\"text\":%s,\"firmware\":%s,\"progress\":%u,"
                 "\"total\":%u,\"percent\":%u,\"seconds_left\":%s}\n",
                 Elapsed(), static_cast<int>(snapshot.status),
                 JsonString(GetStatusText(snapshot.status)).c_str(),
                 m_bFirmwareSeen ? JsonString(m_strFirmware).c_str() : "null", snapshot.nProgress,
                 snapshot.nTotal, ProgressPercent(snapshot.nProgress, snapshot.nTotal),
                 secondsLeft ? std::to_string(*secondsLeft).c_str() : "null");
}

void CConsoleReporter::EndBlock()
{
    m_block.End();
}

std::size_t CConsoleReporter::LineWidth() const
{
    return m_mode == EOutputMode::Terminal ? m_block.Width() : 0;
}

// Pair it with PutBackBlock under the same hold of the lock; a drawing let in between would put
// the block in the middle of the text.
std::FILE* CConsoleReporter::AboveBlock(std::FILE* pTo)
{
    // Has to be read before Clear, since it records whether there is a block to restore.
    m_bLifted = m_block.IsShown();
    m_block.Clear();
    std::fflush(m_pOut); // the block and the text share a terminal: keep their order
    return pTo;
}

void CConsoleReporter::PutBackBlock()
{
    // During a question the block stays off, even if a message arrives, so that it can't cover the
    // prompt.
    if (m_bLifted && !m_bAsking)
    {
        DrawTerminal(m_lastSnapshot);
    }
    m_bLifted = false;
}

std::FILE* CConsoleReporter::Problems()
{
    return AboveBlock(m_pErr);
}

void CConsoleReporter::Message(const SMessage& message, EMessageAnswer answer,
                               const std::string& strNote)
{
    std::lock_guard lock(m_lock);
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut, "{\"t\":%.3f,\"message\":%s,", Elapsed(),
                     JsonString(message.strText).c_str());
        if (!message.strDetail.empty())
        {
            std::fprintf(m_pOut, "\"detail\":%s,", JsonString(message.strDetail).c_str());
        }
        if (!strNote.empty())
        {
            std::fprintf(m_pOut, "\"note\":%s,", JsonString(strNote).c_str());
        }
        std::fprintf(m_pOut, "\"warning\":%s,\"answer\":\"%s\"}\n",
                     message.bWarning ? "true" : "false", AnswerWord(answer));
        std::fflush(m_pOut);
        return;
    }
    // The texts may carry a device path or other outside text: never raw onto the terminal.
    std::FILE* pTo = message.bWarning ? Problems() : AboveBlock(m_pOut);
    WriteLine(pTo, EscapeUnprintable(message.strText), LineWidth());
    if (!message.strDetail.empty())
    {
        WriteLine(pTo, "  " + EscapeUnprintable(message.strDetail), LineWidth());
    }
    if (!strNote.empty())
    {
        WriteLine(pTo, "  " + strNote, LineWidth());
    }
    std::fflush(pTo);
    PutBackBlock();
}

void CConsoleReporter::Note(const std::string& strText)
{
    std::lock_guard lock(m_lock);
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut, "{\"t\":%.3f,\"note\":%s}\n", Elapsed(), JsonString(strText).c_str());
        std::fflush(m_pOut);
        return;
    }
    std::FILE* pTo = Problems();
    WriteLine(pTo, strText, LineWidth());
    std::fflush(pTo);
    PutBackBlock();
}

void CConsoleReporter::Error(const std::string& strText)
{
    std::lock_guard lock(m_lock);
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut, "{\"t\":%.3f,\"error\":%s}\n", Elapsed(), JsonString(strText).c_str());
        std::fflush(m_pOut);
    }
    // Reached in JSON mode too: unlike a note, an error appears both as an output line and as text
    // on the error stream.
    std::FILE* pTo = Problems();
    WriteLine(pTo, "tarvold-cli: " + strText, LineWidth());
    std::fflush(pTo);
    PutBackBlock();
}

void CConsoleReporter::BeginQuestion(const std::string& strQuestion)
{
    std::lock_guard lock(m_lock);
    EndBlock();
    std::fprintf(m_pOut, "%s [y/N] ", EscapeUnprintable(strQuestion).c_str());
    std::fflush(m_pOut);
    m_bAsking = true;
}

void CConsoleReporter::EndQuestion(bool bAnswered)
{
    std::lock_guard lock(m_lock);
    m_bAsking = false;
    if (!bAnswered)
    {
        std::fputc('\n', m_pOut); // no line end was typed
    }
    if (m_bDrawPending)
    {
        m_bDrawPending = false;
        // The lock is already held and is not recursive, so calling Draw here would deadlock.
        // m_bAsking is cleared above so that drawing can resume.
        DrawLocked(m_pendingSnapshot);
    }
    std::fflush(m_pOut);
}

void CConsoleReporter::Confirmation(const SConfirmation& confirmation)
{
    std::lock_guard lock(m_lock);
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut,
                     "{\"t\":%.3f,\"confirmation\":{\"answered\":%s,\"version\":%s,"
                     "\"product\":%s,\"confirmed\":%s}}\n",
                     Elapsed(), confirmation.bAnswered ? "true" : "false",
                     confirmation.bAnswered ? JsonString(confirmation.strVersion).c_str() : "null",
                     confirmation.bThisProduct ? "true" : "false",
                     confirmation.bConfirmed ? "true" : "false");
        std::fflush(m_pOut);
        return;
    }
    const std::string strVersion = EscapeUnprintable(confirmation.strVersion);
    std::FILE* pTo = confirmation.bConfirmed ? AboveBlock(m_pOut) : Problems();
    std::string strLine;
    if (confirmation.bConfirmed)
    {
        strLine = "Confirmed: the device runs firmware " + strVersion + " now.";
    }
    else if (!confirmation.bPortOpened)
    {
        strLine = "Not confirmed: the port could not be opened again to ask the device.";
    }
    else if (!confirmation.bAnswered)
    {
        strLine = "Not confirmed: the device did not answer. It may not have restarted with the "
                  "new firmware; check it, and load again if needed.";
    }
    else if (!confirmation.bThisProduct)
    {
        strLine =
            "Not confirmed: the device answered as another product (firmware " + strVersion + ").";
    }
    else
    {
        strLine = "Not confirmed: the device still runs firmware " + strVersion + ". Load again.";
    }
    WriteLine(pTo, strLine, LineWidth());
    std::fflush(pTo);
    PutBackBlock();
}

void CConsoleReporter::Result(const SRunResult& result)
{
    std::lock_guard lock(m_lock);
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut, "{\"t\":%.3f,\"result\":%d,\"exit\":%d", Elapsed(),
                     static_cast<int>(result.status), result.nExitCode);
        if (!result.strStoppedBy.empty())
        {
            std::fprintf(m_pOut, ",\"stopped\":%s", JsonString(result.strStoppedBy).c_str());
        }
        if (!result.strDetail.empty())
        {
            std::fprintf(m_pOut, ",\"detail\":%s", JsonString(result.strDetail).c_str());
        }
        if (!result.strWarning.empty())
        {
            std::fprintf(m_pOut, ",\"warning\":%s", JsonString(result.strWarning).c_str());
        }
        // A missing field means no check was made; null means one was made without confirming the
        // version.
        if (result.confirmation)
        {
            std::fprintf(m_pOut, ",\"confirmed_version\":%s",
                         result.confirmation->bConfirmed
                             ? JsonString(result.confirmation->strVersion).c_str()
                             : "null");
        }
        std::fputs("}\n", m_pOut);
        std::fflush(m_pOut);
        return;
    }
    // The block is ended, not lifted, and nothing puts it back, because the result closes the
    // output.
    EndBlock();
    // A stop takes precedence over the status text, so the line names the signal and not the state
    // the load was in.
    const std::string strEnding = !result.strStoppedBy.empty()
                                      ? "stopped on " + result.strStoppedBy
                                      : std::string(GetStatusText(result.status));
    WriteLine(m_pOut,
              "Result: " + strEnding + " (exit code " + std::to_string(result.nExitCode) + ")",
              LineWidth());
    if (!result.strDetail.empty())
    {
        WriteLine(m_pOut, "  " + result.strDetail, LineWidth());
    }
    // Flushed before the warning goes to the other stream, so that the two keep their order on a
    // shared terminal.
    std::fflush(m_pOut);
    if (!result.strWarning.empty())
    {
        WriteLine(m_pErr, "Warning: " + result.strWarning, LineWidth());
        std::fflush(m_pErr);
    }
}
