#pragma once

#include "CliOptions.h"
#include "RecordSink.h"
#include "RunControl.h"
#include "Station.h"
#include "StationConsole.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// tarvold-cli --station: a production bench on the terminal. It makes the record from --log, runs
// a CStation over it, and on the program's main thread draws the ports, writes what they tell
// it, takes the stop signals, and with --all-ports has the station look every 2 s for ports that
// appeared.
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
class CStationRunner : public cRunControl
{
public:
    CStationRunner(const SCliOptions& options, CStationConsole& view);
    ~CStationRunner() override;

    // For tests: called with each port before it starts.
    void SetPortSetup(std::function<void(CStationPort&)> fnSetup)
    {
        m_station.SetPortSetup(std::move(fnSetup));
    }

    int Run();
    void OnSignal(EStopSignal signal) override;
    bool HoldSuspend() override;

    // How often --all-ports looks for new ports.
    static constexpr auto kPortLook = std::chrono::seconds(2);

private:
    void TakeSignals(std::deque<EStopSignal>& signals);
    // Shows what the station tells.
    void Show(const std::vector<SStationNews>& news);

    const SCliOptions& m_options;
    CStationConsole& m_console;
    std::unique_ptr<cRecordSink> m_pRecord; // made before the station, which keeps entries in it
    CStation m_station;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<EStopSignal> m_signals; // guarded by m_lock
    bool m_bEventWaits = false;        // guarded by m_lock: a port told something
    int m_nSuspendsHeld = 0;           // guarded by m_lock

    // The program's main thread.
    bool m_bInterrupted = false; // a Ctrl-C came: the next one stops at once
};
