#include "StationConsole.h"

#include "EntryText.h"
#include "LoadStatus.h"
#include "TextEscape.h"

#include <algorithm>
#include <cmath>

namespace
{
std::string Pad(std::string text, std::size_t nWidth)
{
    if (text.size() < nWidth)
    {
        text.append(nWidth - text.size(), ' ');
    }
    return text;
}

// "1 unit", "3 units".
std::string Counted(unsigned nCount, const char* pszOne, const char* pszMany)
{
    return std::to_string(nCount) + " " + (nCount == 1 ? pszOne : pszMany);
}

std::string Counts(const SPortStatus& port)
{
    return std::to_string(port.nPassed) + " passed, " + std::to_string(port.nFailed) + " failed";
}

// The first of the candidates that fits, else the last one cut to fit.
std::string FirstThatFits(const std::vector<std::string>& candidates, std::size_t nWidth)
{
    for (const std::string& candidate : candidates)
    {
        if (candidate.size() <= nWidth)
        {
            return candidate;
        }
    }
    return FitToWidth(candidates.back(), nWidth);
}
// The summary's account of a shared server, "" for a record that forwards nowhere.
std::string ForwardingJson(const SRecordState& state)
{
    if (!state.bForwards)
    {
        return {};
    }
    return ",\"server\":{\"name\":" + JsonString(state.strServer) +
           ",\"reachable\":" + (state.bServerReachable ? "true" : "false") +
           ",\"waiting\":" + std::to_string(state.nWaiting) + ",\"waiting_since\":" +
           (state.waitingSince ? JsonString(FormatUtc(*state.waitingSince)) : "null") +
           ",\"error\":" +
           (state.strServerError.empty() ? "null" : JsonString(state.strServerError)) + "}";
}
} // namespace

CStationConsole::CStationConsole(std::FILE* pOut, std::FILE* pErr, EOutputMode mode)
    : m_pOut(pOut)
    , m_pErr(pErr)
    , m_mode(mode)
    , m_block(pOut, [pOut] { return TerminalSize(pOut); })
{
}

void CStationConsole::SetTerminalSize(CTerminalBlock::SizeFn fnSize)
{
    m_block = CTerminalBlock(m_pOut, std::move(fnSize));
}

double CStationConsole::Elapsed() const
{
    if (m_fnClock)
    {
        return m_fnClock();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

std::size_t CStationConsole::LineWidth() const
{
    return m_mode == EOutputMode::Terminal ? m_block.Width() : 0;
}

std::FILE* CStationConsole::Problems()
{
    m_block.Clear();
    std::fflush(m_pOut);
    return m_pErr;
}

std::string CStationConsole::Activity(const SPortStatus& port, const std::string& strTimeLeft)
{
    switch (port.activity)
    {
    case EPortActivity::Starting:
        return "starting";
    case EPortActivity::Waiting:
        return "waiting for a unit";
    case EPortActivity::Fault:
        return "fault: " + port.strDetail;
    case EPortActivity::Loading:
        if (port.status == STATUS_UPDATING_FIRMWARE && port.nTotal > 0)
        {
            return "unit " + std::to_string(port.nUnit) + ": loading " +
                   std::to_string(ProgressPercent(port.nProgress, port.nTotal)) + " %" +
                   (strTimeLeft.empty() ? std::string() : ", " + strTimeLeft);
        }
        return "unit " + std::to_string(port.nUnit) + ": " +
               std::string(GetStatusText(port.status)).substr(std::string("Status: ").size());
    case EPortActivity::Verifying:
        return "unit " + std::to_string(port.nUnit) + ": verifying";
    case EPortActivity::AwaitingRemoval:
        return "remove the unit";
    case EPortActivity::Ended:
        return "ended";
    }
    return std::string();
}

std::vector<std::string> CStationConsole::Rows(const std::vector<SPortStatus>& ports)
{
    const std::size_t nWidth = m_block.Width();
    std::size_t nName = 4;
    for (const SPortStatus& port : ports)
    {
        nName = std::max(nName, port.strName.size());
    }
    std::vector<std::string> rows;
    unsigned nPassed = 0;
    unsigned nFailed = 0;
    unsigned nLoading = 0;
    for (const SPortStatus& port : ports)
    {
        nPassed += port.nPassed;
        nFailed += port.nFailed;
        nLoading +=
            port.activity == EPortActivity::Loading || port.activity == EPortActivity::Verifying
                ? 1
                : 0;
        std::string strLeft;
        const auto left = m_timeLeft[port.strName].SecondsLeft();
        if (left && port.nTotal > 0)
        {
            strLeft = FormatDuration(static_cast<std::uint32_t>(std::lround(*left))) + " left";
        }
        const std::string strName = Pad(EscapeUnprintable(port.strName), nName);
        const std::string strActivity = Activity(port, strLeft);
        const std::string strLast =
            port.strLast.empty() ? std::string() : "  last: " + port.strLast;
        rows.push_back(FirstThatFits(
            {strName + "  " + Pad(strActivity, 36) + "  " + Pad(Counts(port), 20) + strLast,
             strName + "  " + Pad(strActivity, 36) + "  " + Counts(port),
             strName + "  " + strActivity + "  " + Counts(port),
             strName + "  " + strActivity + "  " + std::to_string(port.nPassed) + "/" +
                 std::to_string(port.nFailed),
             strName + " " + strActivity},
            nWidth));
    }
    const unsigned nUnits = nPassed + nFailed;
    rows.push_back(FirstThatFits(
        {"Totals: " + Counted(nUnits, "unit", "units") + ", " + std::to_string(nPassed) +
             " passed, " + std::to_string(nFailed) + " failed; " + std::to_string(nLoading) +
             " of " + Counted(static_cast<unsigned>(ports.size()), "port", "ports") +
             " busy (Ctrl-C: no new units)",
         "Totals: " + Counted(nUnits, "unit", "units") + ", " + std::to_string(nPassed) +
             " passed, " + std::to_string(nFailed) + " failed",
         "Total " + std::to_string(nPassed) + "/" + std::to_string(nFailed)},
        nWidth));
    if (m_record.bForwards)
    {
        rows.push_back(FirstThatFits({ServerLine(m_record)}, nWidth));
    }
    return rows;
}

std::string CStationConsole::ServerLine(const SRecordState& state)
{
    std::string strLine = "Server " + EscapeUnprintable(state.strServer) + ": ";
    if (state.nWaiting == 0)
    {
        strLine += state.bServerReachable ? "every entry sent" : "nothing waits for it";
    }
    else
    {
        strLine += Counted(state.nWaiting, "entry waits", "entries wait") +
                   (state.waitingSince ? " since " + FormatUtc(*state.waitingSince) : "") +
                   " in the bench's database";
    }
    if (!state.strServerError.empty())
    {
        // The failure names the server as it stands on its own; here the line has named it.
        std::string strError = state.strServerError;
        const std::string strNamed = "the server " + state.strServer + ": ";
        if (strError.starts_with(strNamed))
        {
            strError.erase(0, strNamed.size());
        }
        strLine += " (" + EscapeUnprintable(strError) +
                   "; tried again with a growing pause, at most every 30 s)";
    }
    return strLine;
}

void CStationConsole::Record(const SRecordState& state)
{
    if (!state.bForwards)
    {
        return;
    }
    // A line when the server is lost, found again, or fails in another way; none for the
    // count alone, which changes with every unit.
    const bool bLost = !state.strServerError.empty();
    const bool bChanged = bLost ? state.strServerError != m_record.strServerError
                                : state.bServerReachable && !m_record.bServerReachable &&
                                      !m_record.strServerError.empty();
    m_record = state;
    if (!bChanged || m_mode == EOutputMode::Terminal)
    {
        return;
    }
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut,
                     "{\"t\":%.3f,\"event\":\"server\",\"server\":%s,\"reachable\":%s,"
                     "\"waiting\":%u,\"waiting_since\":%s,\"error\":%s}\n",
                     Elapsed(), JsonString(state.strServer).c_str(),
                     state.bServerReachable ? "true" : "false", state.nWaiting,
                     state.waitingSince ? JsonString(FormatUtc(*state.waitingSince)).c_str()
                                        : "null",
                     bLost ? JsonString(state.strServerError).c_str() : "null");
        std::fflush(m_pOut);
        return;
    }
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "[%7.1fs] ", Elapsed());
    std::FILE* pTo = bLost ? Problems() : m_pOut;
    WriteLine(pTo, stamp + ServerLine(state), LineWidth());
    std::fflush(pTo);
}

void CStationConsole::Draw(const std::vector<SPortStatus>& ports)
{
    const double dNow = Elapsed();
    for (const SPortStatus& port : ports)
    {
        if (port.activity == EPortActivity::Loading && port.nTotal > 0)
        {
            m_timeLeft[port.strName].Observe(dNow, port.nProgress, port.nTotal);
        }
    }
    m_lastPorts = ports;
    if (m_mode == EOutputMode::Terminal)
    {
        m_block.Draw(Rows(ports));
        return;
    }
    for (const SPortStatus& port : ports)
    {
        DrawProgress(port);
    }
}

void CStationConsole::DrawProgress(const SPortStatus& port)
{
    if (port.activity != EPortActivity::Loading || port.status != STATUS_UPDATING_FIRMWARE ||
        port.nTotal == 0 || port.nProgress == 0)
    {
        return;
    }
    const std::uint32_t nPercent = ProgressPercent(port.nProgress, port.nTotal);
    const int nStep =
        m_mode == EOutputMode::Json ? static_cast<int>(nPercent) : static_cast<int>(nPercent / 10);
    const std::string strKey = port.strName + "#" + std::to_string(port.nUnit);
    auto [it, bNew] = m_lastStep.try_emplace(strKey, -1);
    if (it->second == nStep)
    {
        return;
    }
    it->second = nStep;
    const auto left = m_timeLeft[port.strName].SecondsLeft();
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut,
                     "{\"t\":%.3f,\"port\":%s,\"event\":\"progress\",\"unit\":%u,\"progress\":%u,"
                     "\"total\":%u,\"percent\":%u,\"seconds_left\":%s}\n",
                     Elapsed(), JsonString(port.strName).c_str(), port.nUnit, port.nProgress,
                     port.nTotal, nPercent,
                     left ? std::to_string(std::lround(*left)).c_str() : "null");
    }
    else
    {
        std::fprintf(
            m_pOut, "[%7.1fs] %s: unit %u: loading %u %%%s\n", Elapsed(),
            EscapeUnprintable(port.strName).c_str(), port.nUnit, nPercent,
            left ? (", " + FormatDuration(static_cast<std::uint32_t>(std::lround(*left))) + " left")
                       .c_str()
                 : "");
    }
    std::fflush(m_pOut);
}

void CStationConsole::Event(const SPortEvent& event)
{
    if (event.kind == EPortEvent::Unit)
    {
        m_timeLeft[event.strPort].Reset(); // the pace of the unit before is not this one's
    }
    if (m_mode == EOutputMode::Json)
    {
        // Waiting and a fault belong to the port, not to the unit that was there before them.
        const bool bOfAUnit =
            event.nUnit > 0 && event.kind != EPortEvent::Waiting && event.kind != EPortEvent::Fault;
        std::fprintf(m_pOut, "{\"t\":%.3f,\"port\":%s,\"event\":%s,\"unit\":%s,\"text\":%s",
                     Elapsed(), JsonString(event.strPort).c_str(),
                     JsonString(PortEventName(event.kind)).c_str(),
                     bOfAUnit ? std::to_string(event.nUnit).c_str() : "null",
                     JsonString(event.strText).c_str());
        if (event.entry)
        {
            std::fprintf(m_pOut, ",\"recorded\":%s,\"entry\":%s",
                         event.bRecorded ? "true" : "false", EntryJsonLine(*event.entry).c_str());
        }
        std::fputs("}\n", m_pOut);
        std::fflush(m_pOut);
        return;
    }
    const bool bProblem = event.kind == EPortEvent::Fault || (event.entry && !event.entry->bPassed);
    std::string strLine = EscapeUnprintable(event.strPort) + ": ";
    if (event.nUnit > 0 && event.kind != EPortEvent::Waiting && event.kind != EPortEvent::Fault &&
        event.kind != EPortEvent::Ended)
    {
        strLine += "unit " + std::to_string(event.nUnit) + ": ";
    }
    strLine += EscapeUnprintable(event.strText);
    if (event.entry)
    {
        const SUnitEntry& entry = *event.entry;
        strLine += entry.bPassed ? " [passed]" : " [FAILED]";
        if (!entry.strVersionBefore.empty() || !entry.strVersionAfter.empty())
        {
            strLine += " (" + EscapeUnprintable(entry.strModel) + " " +
                       EscapeUnprintable(entry.strVersionBefore) +
                       (entry.strVersionAfter.empty()
                            ? std::string()
                            : " -> " + EscapeUnprintable(entry.strVersionAfter)) +
                       ")";
        }
    }
    if (m_mode == EOutputMode::Terminal)
    {
        // The rows show what each port does; what ends a unit, or goes wrong, stays above them.
        if (event.kind != EPortEvent::Recorded && !bProblem)
        {
            return;
        }
        m_block.Clear();
        WriteLine(m_pOut, strLine, LineWidth());
        std::fflush(m_pOut);
        if (!m_lastPorts.empty())
        {
            m_block.Draw(Rows(m_lastPorts));
        }
        return;
    }
    std::fprintf(m_pOut, "[%7.1fs] %s\n", Elapsed(), strLine.c_str());
    std::fflush(m_pOut);
}

void CStationConsole::Note(const std::string& strText)
{
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut, "{\"t\":%.3f,\"note\":%s}\n", Elapsed(), JsonString(strText).c_str());
        std::fflush(m_pOut);
        return;
    }
    std::FILE* pTo = Problems();
    WriteLine(pTo, strText, LineWidth());
    std::fflush(pTo);
    if (m_mode == EOutputMode::Terminal && !m_lastPorts.empty())
    {
        m_block.Draw(Rows(m_lastPorts));
    }
}

void CStationConsole::Error(const std::string& strText)
{
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut, "{\"t\":%.3f,\"error\":%s}\n", Elapsed(), JsonString(strText).c_str());
        std::fflush(m_pOut);
    }
    std::FILE* pTo = Problems();
    WriteLine(pTo, "tarvold-cli: " + strText, LineWidth());
    std::fflush(pTo);
}

void CStationConsole::ErrorLine(const std::string& strText)
{
    if (m_mode == EOutputMode::Json)
    {
        std::fprintf(m_pOut, "{\"t\":%.3f,\"error\":%s}\n", Elapsed(), JsonString(strText).c_str());
        std::fflush(m_pOut);
    }
    std::FILE* pTo = Problems();
    WriteLine(pTo, "tarvold-cli: " + strText, 0);
    std::fflush(pTo);
}

void CStationConsole::Summary(const SStationSummary& summary)
{
    if (m_mode == EOutputMode::Json)
    {
        std::string strByResult;
        for (const auto& [result, nUnits] : summary.byResult)
        {
            strByResult += (strByResult.empty() ? "" : ",") + std::string("{\"result\":") +
                           std::to_string(result.first) +
                           ",\"detail\":" + JsonString(result.second) +
                           ",\"units\":" + std::to_string(nUnits) + "}";
        }
        std::string strByPort;
        for (const auto& [strPort, port] : summary.byPort)
        {
            strByPort += (strByPort.empty() ? "" : ",") + std::string("{\"port\":") +
                         JsonString(strPort) +
                         ",\"units\":" + std::to_string(port.nPassed + port.nFailed) +
                         ",\"passed\":" + std::to_string(port.nPassed) +
                         ",\"failed\":" + std::to_string(port.nFailed) + "}";
        }
        std::string strHalf;
        for (const std::string& strUnit : summary.halfWritten)
        {
            strHalf += (strHalf.empty() ? "" : ",") + JsonString(strUnit);
        }
        std::fprintf(
            m_pOut,
            "{\"t\":%.3f,\"result\":%d,\"detail\":%s,\"exit\":%d,\"station\":%s,"
            "\"schema\":%d,\"units\":%u,\"passed\":%u,\"failed\":%u,\"by_result\":[%s],"
            "\"by_port\":[%s],\"half_written\":[%s],\"record\":%s,\"recorded\":%u,"
            "\"not_recorded\":%u%s}\n",
            Elapsed(), summary.nExitCode, JsonString(summary.strEnding).c_str(), summary.nExitCode,
            summary.strStation.empty() ? "null" : JsonString(summary.strStation).c_str(),
            kRecordSchema, summary.nUnits, summary.nPassed, summary.nFailed, strByResult.c_str(),
            strByPort.c_str(), strHalf.c_str(), JsonString(summary.strRecord).c_str(),
            summary.nRecorded, summary.nNotRecorded, ForwardingJson(summary.recordState).c_str());
        std::fflush(m_pOut);
        return;
    }
    m_block.End();
    const std::size_t nWidth = LineWidth();
    WriteLine(m_pOut,
              "Station: " + summary.strEnding + " (exit code " + std::to_string(summary.nExitCode) +
                  ")",
              nWidth);
    WriteLine(m_pOut,
              "  " + Counted(summary.nUnits, "unit", "units") + ": " +
                  std::to_string(summary.nPassed) + " passed, " + std::to_string(summary.nFailed) +
                  " failed",
              nWidth);
    // The code and the count first, in columns of their own, then the words, however long.
    for (const auto& [result, nUnits] : summary.byResult)
    {
        char columns[40];
        std::snprintf(columns, sizeof columns, "  %3d  %5u  ", result.first, nUnits);
        WriteLine(m_pOut, columns + EscapeUnprintable(result.second), nWidth);
    }
    for (const auto& [strPort, port] : summary.byPort)
    {
        const unsigned nUnits = port.nPassed + port.nFailed;
        WriteLine(m_pOut,
                  "  " + EscapeUnprintable(strPort) + ": " + std::to_string(nUnits) + " unit" +
                      (nUnits == 1 ? "" : "s") + ", " + Counts(port),
                  nWidth);
    }
    WriteLine(m_pOut,
              "  Record: " + EscapeUnprintable(summary.strRecord) + " (" +
                  Counted(summary.nRecorded, "entry", "entries") + " written this run" +
                  (summary.strStation.empty()
                       ? std::string()
                       : ", station " + EscapeUnprintable(summary.strStation)) +
                  ", schema " + std::to_string(kRecordSchema) + ")",
              nWidth);
    if (summary.recordState.bForwards)
    {
        const SRecordState& state = summary.recordState;
        if (state.nWaiting == 0)
        {
            WriteLine(m_pOut,
                      "  Server " + EscapeUnprintable(state.strServer) +
                          (state.bServerReachable
                               ? std::string(": every entry sent")
                               : ": nothing waits for it; not reached (" +
                                     EscapeUnprintable(state.strServerError) + ")"),
                      nWidth);
        }
        else
        {
            WriteLine(m_pOut,
                      "  Spool: " + Counted(state.nWaiting, "entry waits", "entries wait") +
                          " in the bench's database for the server " +
                          EscapeUnprintable(state.strServer) +
                          (state.waitingSince
                               ? ", the oldest since " + FormatUtc(*state.waitingSince)
                               : std::string()) +
                          (state.strServerError.empty()
                               ? std::string()
                               : " (" + EscapeUnprintable(state.strServerError) + ")") +
                          (state.nWaiting == 1
                               ? std::string(": the next run with this --log forwards it")
                               : std::string(": the next run with this --log forwards them")),
                      nWidth);
        }
    }
    std::fflush(m_pOut);
    if (!summary.halfWritten.empty() || summary.nNotRecorded > 0)
    {
        for (const std::string& strUnit : summary.halfWritten)
        {
            WriteLine(m_pErr,
                      "Half-written: " + EscapeUnprintable(strUnit) +
                          ": load it again before it is used.",
                      nWidth);
        }
        if (summary.nNotRecorded > 0)
        {
            WriteLine(m_pErr,
                      "Not recorded: " + Counted(summary.nNotRecorded, "unit", "units") +
                          (summary.nNotRecorded == 1 ? " (its entry is above)."
                                                     : " (their entries are above)."),
                      nWidth);
        }
        std::fflush(m_pErr);
    }
}
