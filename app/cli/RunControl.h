#pragma once

#include "StopSignals.h"

// What the process's signal watchers talk to: the run under way, a single load or a station.
//
// Threading: both from the watchers' threads.
class cRunControl
{
public:
    virtual ~cRunControl() = default;
    // A stop signal arrived; the run reacts on its own thread.
    virtual void OnSignal(EStopSignal signal) = 0;
    // Ctrl-Z arrived: true when a device is being written, so that the process must not be
    // suspended (the run then says so, as for a first Ctrl-C).
    virtual bool HoldSuspend() = 0;
};
