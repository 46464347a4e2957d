#pragma once

#include "DialogWindow.h"

#include <map>

// A dialog's timers on Win32, by the dialog's own ids. Win32 timers repeat by nature: a single
// tick is stopped at its tick, before the handler runs (which may arm it again), and a tick that
// was already queued when its timer was killed is dropped. (The window is passed as void*, so
// that no Windows header reaches code outside the Win32 window layer.)
//
// Threading: the window's thread only.
class CWin32Timers
{
public:
    // (Re)starts the timer on the window; its id, or 0 when it could not be started.
    int Set(void* hWnd, int nTimerId, unsigned nPeriodMs, ETimerMode mode);
    void Kill(void* hWnd, int nTimerId);
    void KillAll(void* hWnd);
    // A WM_TIMER with this id came: true when the tick is to reach the handler.
    bool TakeTick(void* hWnd, int nTimerId);

private:
    std::map<int, bool> m_timers; // timer id -> single tick
};
