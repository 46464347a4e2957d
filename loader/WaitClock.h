#pragma once

// Every wait of a loader goes through a clock. The real one blocks in PumpWait; tests put a
// virtual clock here so that waits take no real time while sends, waits and collects keep
// exactly the order they have in real time.
class cWaitClock
{
public:
    virtual ~cWaitClock() = default;
    virtual void Wait(unsigned nMilliseconds) = 0;
};
