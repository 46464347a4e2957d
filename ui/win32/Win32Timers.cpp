/*
 * The map of armed timers decides everything here: Set enters an id once Windows accepts it,
 * killing or a single tick removes it, and TakeTick passes only ids still present.
 */
#include "Win32Api.h"

#include "Win32Timers.h"

int CWin32Timers::Set(void* hWnd, int nTimerId, unsigned nPeriodMs, ETimerMode mode)
{
    if (hWnd == nullptr || nTimerId <= 0)
    {
        return 0;
    }
    // Setting a running timer again restarts it with the new period.
    if (::SetTimer(AsHwnd(hWnd), static_cast<UINT_PTR>(nTimerId), nPeriodMs, nullptr) == 0)
    {
        return 0;
    }
    // A failed restart has returned above, so an earlier entry keeps its mode.
    m_timers[nTimerId] = mode == ETimerMode::OneShot;
    return nTimerId;
}

void CWin32Timers::Kill(void* hWnd, int nTimerId)
{
    // An id that is not armed erases nothing, so killing twice is harmless.
    if (m_timers.erase(nTimerId) != 0)
    {
        ::KillTimer(AsHwnd(hWnd), static_cast<UINT_PTR>(nTimerId));
    }
}

void CWin32Timers::KillAll(void* hWnd)
{
    for (const auto& [nTimerId, bOneShot] : m_timers)
    {
        ::KillTimer(AsHwnd(hWnd), static_cast<UINT_PTR>(nTimerId));
    }
    m_timers.clear();
}

bool CWin32Timers::TakeTick(void* hWnd, int nTimerId)
{
    const auto it = m_timers.find(nTimerId);
    if (it == m_timers.end())
    {
        return false; // a tick already queued when its timer was killed
    }
    // A repeating timer keeps its entry, so its next tick passes too.
    if (it->second)
    {
        ::KillTimer(AsHwnd(hWnd), static_cast<UINT_PTR>(nTimerId));
        m_timers.erase(it);
    }
    return true;
}
