#include "StationRunner.h"

#include "CliPlatform.h"
#include "EntryText.h"
#include "PortEnumeration.h"
#include "PortMap.h"
#include "RecordSinkFactory.h"
#include "RunResult.h"
#include "StopSignals.h"
#include "TextEscape.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace
{
// How long a station stopped at once may take to give its ports back: each port's longest step
// is a write bounded at a second, then the receiver is put back. Past this the process ends
// anyway and the system closes the ports.
constexpr auto kStopGrace = std::chrono::seconds(5);
// How often the rows are drawn again (the percentages, the time left, a resized window).
constexpr auto kDrawEvery = std::chrono::milliseconds(250);

// The COM name of a port given by its path: its own name ("COM7", "\\.\COM7"), or the port map's
// entry that leads to it.
std::string ComNameOfPath(const std::string& strPath)
{
    int nPort = 0;
    const std::string strLast = strPath.substr(strPath.find_last_of("/\\") + 1);
    if (ParseComName(strLast, nPort))
    {
        return "COM" + std::to_string(nPort);
    }
    std::vector<SComPort> ports;
    ListComPorts(ports);
    for (const SComPort& port : ports)
    {
        if (port.strPath == strPath)
        {
            return "COM" + std::to_string(port.nPort);
        }
    }
    return std::string();
}
} // namespace

CStationRunner::CStationRunner(const SCliOptions& options, CStationView& view)
    : m_options(options)
    , m_view(view)
{
}

CStationRunner::~CStationRunner()
{
    for (const auto& pPort : m_ports)
    {
        pPort->StopNow(kExitFailure);
    }
    for (const auto& pPort : m_ports)
    {
        pPort->Join();
    }
}

void CStationRunner::OnSignal(EStopSignal signal)
{
    {
        std::lock_guard guard(m_lock);
        m_signals.push_back(signal);
    }
    m_wake.notify_all();
}

bool CStationRunner::HoldSuspend()
{
    bool bWriting = false;
    {
        std::lock_guard guard(m_portsLock);
        bWriting = std::any_of(m_ports.begin(), m_ports.end(),
                               [](const auto& pPort) { return pPort->IsWriting(); });
    }
    if (!bWriting)
    {
        return false;
    }
    {
        std::lock_guard guard(m_lock);
        ++m_nSuspendsHeld;
    }
    m_wake.notify_all();
    return true;
}

bool CStationRunner::RecordEntry(SUnitEntry& entry)
{
    const bool bKept = m_pRecord->Write(entry);
    if (m_pRecord->HasFailed())
    {
        // On the port's thread that failed to write: every port stops taking units at once,
        // before another can begin one in the time this thread takes to hear of it.
        std::lock_guard guard(m_portsLock);
        for (const auto& pPort : m_ports)
        {
            pPort->Drain();
        }
    }
    return bKept;
}

void CStationRunner::TakeEvent(const SPortEvent& event)
{
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(event);
    }
    m_wake.notify_all();
}

void CStationRunner::AddPort(SStationPortConfig config)
{
    config.bReinstall = m_options.bReinstall;
    auto pPort = std::make_unique<CStationPort>(std::move(config), *this);
    if (m_fnPortSetup)
    {
        m_fnPortSetup(*pPort);
    }
    pPort->Start();
    std::lock_guard guard(m_portsLock);
    m_ports.push_back(std::move(pPort));
}

void CStationRunner::AddPorts(bool bLater)
{
    if (!m_options.bAllPorts)
    {
        for (const int nPort : m_options.comPorts)
        {
            const std::string strName = "COM" + std::to_string(nPort);
            AddPort({nPort, "", strName, strName, false});
        }
        for (const std::string& strPath : m_options.devicePaths)
        {
            AddPort({0, strPath, strPath, ComNameOfPath(strPath), false});
        }
        return;
    }
    std::vector<SSerInfo> list;
    BuildPortList(list);
    for (const SSerInfo& info : list)
    {
        const bool bServed = std::any_of(m_ports.begin(), m_ports.end(), [&](const auto& pPort) {
            return pPort->GetConfig().nCom == info.nPort;
        });
        if (!bServed)
        {
            AddPort({info.nPort, "", info.portName, info.portName, false});
            if (bLater)
            {
                m_view.Note("New port " + EscapeUnprintable(info.displayName) + ": served.");
            }
        }
    }
}

void CStationRunner::Drain(const std::string& strWhy)
{
    if (m_bDraining || m_bStopped)
    {
        return;
    }
    m_bDraining = true;
    if (m_strEnding.empty())
    {
        m_strEnding = strWhy;
    }
    for (const auto& pPort : m_ports)
    {
        pPort->Drain();
    }
}

void CStationRunner::StopNow(int nExitCode, const std::string& strWhy)
{
    if (m_bStopped)
    {
        return;
    }
    m_bStopped = true;
    m_nStopCode = nExitCode;
    m_strEnding = strWhy;
    for (const auto& pPort : m_ports)
    {
        pPort->StopNow(nExitCode);
    }
}

void CStationRunner::TakeSignals(std::deque<EStopSignal>& signals)
{
    for (const EStopSignal signal : signals)
    {
        if (m_bStopped)
        {
            break;
        }
        if (signal == EStopSignal::Interrupt && !m_bInterrupted)
        {
            // Gentle also when the station drains already (a failed record): a person who
            // presses Ctrl-C once never cuts a unit short.
            m_bInterrupted = true;
            m_view.Note("Ctrl-C: no new units. The units under way are loaded, verified and "
                        "recorded, then the station ends. Ctrl-C again stops them at once, which "
                        "leaves a unit being written half-written.");
            Drain("stopped taking units on Ctrl-C");
            continue;
        }
        m_view.Note(std::string("Stopping on ") + SignalName(signal) +
                    ": every port stops at once, its receiver put back.");
        StopNow(ExitCodeForSignal(signal), std::string("stopped on ") + SignalName(signal));
    }
}

void CStationRunner::TakeEvents(std::deque<SPortEvent>& events)
{
    for (const SPortEvent& event : events)
    {
        m_view.Event(event);
        if (event.bFatal)
        {
            m_bFailed = true;
            m_view.Error(event.strText + " Nothing was sent. Install the program again from a "
                                         "good copy.");
            Drain("the program's own firmware image is damaged");
        }
        if (!event.entry)
        {
            continue;
        }
        const SUnitEntry& entry = *event.entry;
        ++m_byResult[{entry.nResult, entry.strResult}];
        ++(entry.bPassed ? m_nPassed : m_nFailedUnits);
        if (event.bHalfWritten)
        {
            m_halfWritten.push_back(event.strPort + " unit " + std::to_string(entry.nUnit));
        }
        if (event.bRecorded)
        {
            // In the file, so counted; a sync that failed meanwhile still ends the station.
            ++m_nRecorded;
            if (m_pRecord->HasFailed())
            {
                RecordFailed();
            }
            continue;
        }
        // A unit must never go unrecorded unseen: its entry goes to the error stream whole, on
        // one line, to be copied into the record by hand, and no new unit begins.
        ++m_nNotRecorded;
        m_view.ErrorLine("the record cannot be written (" + m_pRecord->GetError() +
                         "); this unit's entry: " + EntryJsonLine(entry));
        RecordFailed();
    }
}

void CStationRunner::RecordFailed()
{
    m_bFailed = true;
    if (m_bRecordFailed)
    {
        return;
    }
    m_bRecordFailed = true;
    if (m_nNotRecorded == 0)
    {
        m_view.Error("the record failed after its last entry was written (" +
                     m_pRecord->GetError() + "): no new unit begins");
    }
    Drain("the record cannot be written: " + m_pRecord->GetError());
}

bool CStationRunner::AllEnded() const
{
    return std::all_of(m_ports.begin(), m_ports.end(),
                       [](const auto& pPort) { return pPort->HasEnded(); });
}

std::vector<SPortStatus> CStationRunner::Views() const
{
    std::vector<SPortStatus> views;
    for (const auto& pPort : m_ports)
    {
        views.push_back(pPort->GetStatus());
    }
    return views;
}

SStationSummary CStationRunner::Summarise() const
{
    SStationSummary summary;
    summary.nPassed = m_nPassed;
    summary.nFailed = m_nFailedUnits;
    summary.nUnits = m_nPassed + m_nFailedUnits;
    summary.byResult = m_byResult;
    for (const SPortStatus& view : Views())
    {
        summary.byPort.emplace_back(view.strName, view);
    }
    summary.halfWritten = m_halfWritten;
    summary.strRecord = m_options.strLogPath;
    summary.nRecorded = m_nRecorded;
    summary.nNotRecorded = m_nNotRecorded;
    summary.strStation = m_pRecord->GetStation();
    summary.nExitCode = m_bFailed            ? kExitFailure
                        : m_bStopped         ? m_nStopCode
                        : m_nFailedUnits > 0 ? kExitUnitsFailed
                                             : kExitComplete;
    summary.strEnding = m_strEnding;
    if (!m_bStopped && !m_bFailed)
    {
        summary.strEnding += m_nFailedUnits > 0 ? "; some units did not pass: see the record"
                                                : "; every unit passed";
    }
    return summary;
}

int CStationRunner::Run()
{
    m_pRecord =
        MakeRecordSink(m_options.strLogPath,
                       m_options.strStationName.empty() ? HostName() : m_options.strStationName);
    if (!m_pRecord->Open())
    {
        m_view.Error("cannot write the record " + m_pRecord->GetError() +
                     ": the station does not start, since no unit may go unrecorded");
        SStationSummary refused;
        refused.strRecord = m_options.strLogPath;
        refused.nExitCode = kExitUsage;
        refused.strEnding = "the record cannot be written";
        m_view.Summary(refused);
        return kExitUsage;
    }
    if (const std::string strNote = m_pRecord->GetNote(); !strNote.empty())
    {
        m_view.Note(strNote + ".");
    }
    AddPorts(false);
    auto nextLook = std::chrono::steady_clock::now() + kPortLook;
    std::chrono::steady_clock::time_point stopDeadline{};
    for (;;)
    {
        std::deque<EStopSignal> signals;
        std::deque<SPortEvent> events;
        int nSuspends = 0;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait_for(guard, kDrawEvery, [this] {
                return !m_signals.empty() || !m_events.empty() || m_nSuspendsHeld > 0;
            });
            signals.swap(m_signals);
            events.swap(m_events);
            nSuspends = std::exchange(m_nSuspendsHeld, 0);
        }
        TakeEvents(events);
        const bool bWasStopped = m_bStopped;
        TakeSignals(signals);
        if (m_bStopped && !bWasStopped)
        {
            stopDeadline = std::chrono::steady_clock::now() + kStopGrace;
        }
        if (nSuspends > 0)
        {
            m_view.Note("Not suspended (Ctrl-Z): a device is being written, and its loader may "
                        "give up while the tool is stopped. The station goes on.");
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_options.bAllPorts && !m_bDraining && !m_bStopped && !m_pRecord->HasFailed() &&
            now >= nextLook)
        {
            AddPorts(true);
            nextLook = now + kPortLook;
        }
        if ((m_bDraining || m_bStopped) && AllEnded())
        {
            break;
        }
        m_view.Draw(Views());
        if (m_bStopped && now >= stopDeadline)
        {
            // The ports did not come back in time; the system closes them with the process.
            m_view.Error("the ports did not stop within 5 s; ending anyway");
            std::fflush(nullptr);
            std::_Exit(m_bFailed ? kExitFailure : m_nStopCode);
        }
    }
    for (const auto& pPort : m_ports)
    {
        pPort->Join();
    }
    std::deque<SPortEvent> events;
    {
        std::lock_guard guard(m_lock);
        events.swap(m_events);
    }
    TakeEvents(events);
    m_view.Draw(Views());
    const SStationSummary summary = Summarise();
    m_view.Summary(summary);
    return summary.nExitCode;
}
