#include "StationRunner.h"

#include "CliPlatform.h"
#include "DefaultRecordPath.h"
#include "EntryText.h"
#include "RecordSinkFactory.h"
#include "StopSignals.h"
#include "TextEscape.h"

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

SStationSetup SetupOf(const SCliOptions& options)
{
    return {options.comPorts, options.devicePaths, options.bAllPorts, options.bReinstall};
}
} // namespace

CStationRunner::CStationRunner(const SCliOptions& options, CStationConsole& view)
    : m_options(options)
    , m_console(view)
    , m_station(SetupOf(options))
{
    m_station.SetOnWake([this] {
        {
            std::lock_guard guard(m_lock);
            m_bEventWaits = true;
        }
        m_wake.notify_all();
    });
}

CStationRunner::~CStationRunner() = default;

// Only queues the signal and wakes Run; what it means depends on the state at the time TakeSignals
// reaches it.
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
    if (!m_station.IsWriting())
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

void CStationRunner::TakeSignals(std::deque<EStopSignal>& signals)
{
    for (const EStopSignal signal : signals)
    {
        if (m_station.IsStopped())
        {
            break;
        }
        if (signal == EStopSignal::Interrupt && !m_bInterrupted)
        {
            // Gentle also when the station drains already (a failed record): a person who
            // presses Ctrl-C once never cuts a unit short.
            m_bInterrupted = true;
            m_console.Note(
                "Ctrl-C: no new units. The units under way are loaded, verified and "
                "recorded, then the station ends. Ctrl-C again stops them at once, which "
                "leaves a unit being written half-written.");
            m_station.Drain("stopped taking units on Ctrl-C");
            continue;
        }
        m_console.Note(std::string("Stopping on ") + SignalName(signal) +
                       ": every port stops at once, its receiver put back.");
        m_station.StopNow(ExitCodeForSignal(signal),
                          std::string("stopped on ") + SignalName(signal));
    }
}

void CStationRunner::Show(const std::vector<SStationNews>& news)
{
    for (const SStationNews& item : news)
    {
        switch (item.kind)
        {
        case SStationNews::EKind::PortEvent:
            m_console.Event(item.event);
            break;
        case SStationNews::EKind::ImageDamaged:
            m_console.Error(item.event.strText +
                            " Nothing was sent. Install the program again from "
                            "a good copy.");
            break;
        case SStationNews::EKind::EntryNotRecorded:
            // Its entry goes to the error stream whole, on one line, to be copied into the
            // record by hand.
            m_console.ErrorLine("the record cannot be written (" + item.strText +
                                "); this unit's entry: " + EntryJsonLine(*item.event.entry));
            break;
        case SStationNews::EKind::RecordFailed:
            m_console.Error("the record failed after its last entry was written (" + item.strText +
                            "): no new unit begins");
            break;
        }
    }
}

int CStationRunner::Run()
{
    // Without --log the units go into the user's own database: a unit never goes unrecorded.
    std::string strTarget = m_options.strLogPath;
    if (strTarget.empty())
    {
        std::string strError;
        strTarget = DefaultRecordPath(strError);
        if (strTarget.empty())
        {
            m_console.Error(strError + ": the station does not start, since no unit may go "
                                       "unrecorded");
            SStationSummary refused;
            refused.nExitCode = kExitUsage;
            refused.strEnding = "the record cannot be written";
            m_console.Summary(refused);
            return kExitUsage;
        }
        m_console.Note("No --log given: the units are recorded in the database " + strTarget + ".");
    }
    m_pRecord = MakeRecordSink(
        strTarget,
        SRecordLabels{m_options.strStationName.empty() ? HostName() : m_options.strStationName,
                      m_options.strOperator, m_options.strWorkOrder});
    if (!m_pRecord->Open())
    {
        m_console.Error("cannot write the record " + m_pRecord->GetError() +
                        ": the station does not start, since no unit may go unrecorded");
        SStationSummary refused;
        refused.strRecord = m_pRecord->GetName();
        refused.nExitCode = kExitUsage;
        refused.strEnding = "the record cannot be written";
        m_console.Summary(refused);
        return kExitUsage;
    }
    if (const std::string strNote = m_pRecord->GetNote(); !strNote.empty())
    {
        m_console.Note(strNote + ".");
    }
    m_station.Start(*m_pRecord);
    auto nextLook = std::chrono::steady_clock::now() + kPortLook;
    std::chrono::steady_clock::time_point stopDeadline{};
    for (;;)
    {
        std::deque<EStopSignal> signals;
        int nSuspends = 0;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait_for(guard, kDrawEvery, [this] {
                return !m_signals.empty() || m_bEventWaits || m_nSuspendsHeld > 0;
            });
            signals.swap(m_signals);
            m_bEventWaits = false;
            nSuspends = std::exchange(m_nSuspendsHeld, 0);
        }
        Show(m_station.TakeEvents());
        const bool bWasStopped = m_station.IsStopped();
        TakeSignals(signals);
        if (m_station.IsStopped() && !bWasStopped)
        {
            stopDeadline = std::chrono::steady_clock::now() + kStopGrace;
        }
        if (nSuspends > 0)
        {
            m_console.Note("Not suspended (Ctrl-Z): a device is being written, and its loader may "
                           "give up while the tool is stopped. The station goes on.");
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_options.bAllPorts && now >= nextLook && !m_station.IsDraining() &&
            !m_station.IsStopped() && !m_pRecord->HasFailed())
        {
            for (const std::string& strName : m_station.LookForNewPorts())
            {
                m_console.Note("New port " + EscapeUnprintable(strName) + ": served.");
            }
            nextLook = now + kPortLook;
        }
        if (m_station.HasEnded())
        {
            break;
        }
        m_console.Record(m_pRecord->GetState());
        m_console.Draw(m_station.Snapshot());
        if (m_station.IsStopped() && now >= stopDeadline)
        {
            // The ports did not come back in time; the system closes them with the process.
            m_console.Error("the ports did not stop within 5 s; ending anyway");
            std::fflush(nullptr);
            std::_Exit(m_station.ExitCode());
        }
    }
    m_station.Join();
    // A record that forwards gets its last, short try before the summary says what waits.
    m_pRecord->Finish();
    Show(m_station.TakeEvents());
    m_console.Draw(m_station.Snapshot());
    const SStationSummary summary = m_station.Summarise();
    m_console.Summary(summary);
    return summary.nExitCode;
}
