// Stop requests on Windows: the console's control events, taken with SetConsoleCtrlHandler. The
// system runs the handler on a thread of its own for each event; the handler hands the event to
// the callback one at a time, so the callback sees them in order as on Linux.
//
// The events and what they mean here:
//   CTRL_C_EVENT, CTRL_BREAK_EVENT                  Interrupt (Ctrl-C, Ctrl-Break)
//   CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
//   CTRL_SHUTDOWN_EVENT                             HangUp: the console goes away, as a lost
//                                                   terminal does on Linux
// After a close, log-off or shutdown event Windows ends the process as soon as the handler
// returns (and after about 5 s in any case), so the handler waits there for the program to give
// the port back and end by itself. The exit codes stay those of Linux (130, 143, 129), so that
// scripts read them the same on both systems; Windows' own code for a program ended by Ctrl-C
// (0xC000013A) is never the tool's, since it always ends by itself.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "StopSignals.h"

#include "SessionEndWindow.h"

#include <memory>
#include <mutex>

namespace
{
// How long a handler for a close, log-off or shutdown holds the process up at most: the runner
// gives the port back within its own grace (5 s) and Windows ends the process after about 5 s.
constexpr DWORD kCloseHoldMs = 10000;

// The callback of the one watcher of the process (the console knows only a plain function).
// Guarded by its lock, which also lets one event at a time reach the callback.
std::mutex g_lock;
std::function<void(EStopSignal)> g_fnOnSignal;

BOOL WINAPI OnConsoleEvent(DWORD nEvent)
{
    EStopSignal signal = EStopSignal::Interrupt;
    bool bConsoleGone = false;
    switch (nEvent)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        signal = EStopSignal::Interrupt;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        signal = EStopSignal::HangUp;
        bConsoleGone = true;
        break;
    default:
        return FALSE;
    }
    {
        std::lock_guard guard(g_lock);
        if (!g_fnOnSignal)
        {
            return FALSE; // no watcher (any more): the default action, the process ends
        }
        g_fnOnSignal(signal);
    }
    if (bConsoleGone)
    {
        // Returning lets Windows end the process at once; the program ends it first, with its
        // own exit code, once the port is given back.
        ::Sleep(kCloseHoldMs);
    }
    return TRUE;
}
} // namespace

const char* SignalName(EStopSignal signal)
{
    switch (signal)
    {
    case EStopSignal::Interrupt:
        return "Ctrl-C";
    case EStopSignal::Terminate:
        return "a termination request";
    case EStopSignal::HangUp:
        break;
    }
    return "the loss of the console (window closed, log-off or shutdown)";
}

struct CStopSignals::SImpl
{
    bool bWatching = false;
    // Log-off and shut-down, which a program that uses windows hears of there, not here.
    std::unique_ptr<CSessionEndWindow> pSessionEnd;
};

CStopSignals::CStopSignals(std::function<void(EStopSignal)> fnOnSignal)
    : m_pImpl(std::make_unique<SImpl>())
{
    {
        std::lock_guard guard(g_lock);
        if (g_fnOnSignal)
        {
            return; // another watcher has the process's events
        }
        g_fnOnSignal = std::move(fnOnSignal);
    }
    if (::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE) == 0)
    {
        std::lock_guard guard(g_lock);
        g_fnOnSignal = nullptr;
        return;
    }
    m_pImpl->bWatching = true;
    m_pImpl->pSessionEnd = std::make_unique<CSessionEndWindow>([] {
        std::lock_guard guard(g_lock);
        if (g_fnOnSignal)
        {
            g_fnOnSignal(EStopSignal::HangUp);
        }
    });
}

CStopSignals::~CStopSignals()
{
    if (!m_pImpl->bWatching)
    {
        return;
    }
    ::SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
    // Waits for a handler that is inside the callback; later ones find none.
    std::lock_guard guard(g_lock);
    g_fnOnSignal = nullptr;
}

bool CStopSignals::IsWatching() const
{
    return m_pImpl->bWatching;
}
