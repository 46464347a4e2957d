#pragma once

#include "CliOptions.h"
#include "RecordSink.h"
#include "RunControl.h"
#include "StationPort.h"
#include "StationView.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// tarvold-cli --station: a production bench, unit after unit on several ports at once in one
// process. Each port runs its own loop on its own thread (CStationPort); they share the program's
// one embedded image and the record. The station's thread draws the ports, writes what they tell
// it, takes the stop signals, and with --all-ports looks every 2 s for ports that appeared.
//
// Stopping: the first Ctrl-C (or a record that cannot be written) takes no new units and lets the
// units under way be loaded, verified and recorded; the station then ends with its summary. The
// first Ctrl-C is that gentle one also when a failed record began the ending. A second Ctrl-C, a
// termination request or the loss of the terminal stops every port at once, the receivers put
// back, and names every unit left half-written.
//
// Exit code: 0 when every unit passed, kExitUnitsFailed when some did not, the stop's own code
// after a stop at once, kExitFailure when the record failed or the image is damaged (also when a
// stop came after that).
//
// Threading: Run on the program's main thread; OnSignal and HoldSuspend from the watchers.
class CStationRunner : public cRunControl, public cPortOwner
{
public:
    CStationRunner(const SCliOptions& options, CStationView& view);
    ~CStationRunner() override;

    // For tests: called with each port before it starts.
    void SetPortSetup(std::function<void(CStationPort&)> fnSetup)
    {
        m_fnPortSetup = std::move(fnSetup);
    }

    int Run();
    void OnSignal(EStopSignal signal) override;
    bool HoldSuspend() override;

    // How often --all-ports looks for new ports.
    static constexpr auto kPortLook = std::chrono::seconds(2);

    // cPortOwner: on the ports' threads.
    bool RecordEntry(SUnitEntry& entry) override;
    void TakeEvent(const SPortEvent& event) override;

private:
    // The ports named on the command line, or (--all-ports) those of the list not served yet;
    // bLater: the station runs already, and says which port appeared.
    void AddPorts(bool bLater);
    void AddPort(SStationPortConfig config);
    // Takes what came in since the last look; false once every port has ended after a stop.
    void TakeSignals(std::deque<EStopSignal>& signals);
    void TakeEvents(std::deque<SPortEvent>& events);
    // Once, when the record has failed: no new unit begins.
    void RecordFailed();
    void Drain(const std::string& strWhy);
    void StopNow(int nExitCode, const std::string& strWhy);
    bool AllEnded() const;
    std::vector<SPortStatus> Views() const;
    SStationSummary Summarise() const;

    const SCliOptions& m_options;
    CStationView& m_view;
    std::unique_ptr<cRecordSink> m_pRecord;
    std::function<void(CStationPort&)> m_fnPortSetup;
    std::vector<std::unique_ptr<CStationPort>> m_ports; // the station's thread

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<EStopSignal> m_signals; // guarded by m_lock
    std::deque<SPortEvent> m_events;   // guarded by m_lock
    int m_nSuspendsHeld = 0;           // guarded by m_lock
    mutable std::mutex m_portsLock;    // m_ports, for HoldSuspend on a watcher's thread

    // The station's thread.
    bool m_bDraining = false;
    bool m_bInterrupted = false; // a Ctrl-C came: the next one stops at once
    bool m_bRecordFailed = false;
    bool m_bStopped = false;
    int m_nStopCode = 0;
    bool m_bFailed = false; // the record failed, or the image is damaged
    std::string m_strEnding;
    unsigned m_nRecorded = 0;
    unsigned m_nNotRecorded = 0;
    std::map<std::pair<int, std::string>, unsigned> m_byResult;
    std::vector<std::string> m_halfWritten;
    unsigned m_nPassed = 0;
    unsigned m_nFailedUnits = 0;
};
