#pragma once

#include "StopSignals.h"

#include <mutex>

class cRunControl;

// Where the process's signal watchers find the run under way (a single load or a station). The
// watchers outlive every run: main builds them first and ends them last. So a watcher may reach
// the run only through this slot, whose lock keeps the run alive for as long as a call into it
// lasts, and main closes the slot before it destroys the run.
//
// Before a run is set nothing has been started, and a stop signal may end the process at once.
// Once the run has returned its result the slot is closed for good: that result stands, and a
// stop signal that comes during the teardown changes nothing.
//
// Threading: Set and Close on the main thread; the rest on the watchers' threads.
class CRunSlot
{
public:
    enum class EDelivery
    {
        NoRun,     // nothing has been started yet
        Delivered, // the run took it
        Closed,    // the run has ended: the signal changes nothing
    };

    void Set(cRunControl* pRun);
    // The run has returned; waits for a call into it that is under way.
    void Close();

    EDelivery OnSignal(EStopSignal signal);
    // Whether a suspend must be held off now (see cRunControl::HoldSuspend); false without a run.
    bool HoldSuspend();

private:
    std::mutex m_lock;
    cRunControl* m_pRun = nullptr; // guarded by m_lock
    bool m_bClosed = false;        // guarded by m_lock
};
