#include "OverlappedOp_win32.h"

#include <algorithm>
#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

DWORD RemainingMs(Clock::time_point deadline)
{
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Round up so that a wait does not end a hair before the deadline and loop.
    return remaining < 0 ? 0 : static_cast<DWORD>(remaining) + 1;
}
} // namespace

COverlappedOp::~COverlappedOp()
{
    if (m_hEvent != nullptr)
    {
        ::CloseHandle(m_hEvent);
    }
}

bool COverlappedOp::Create()
{
    if (m_hEvent == nullptr)
    {
        m_hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    return m_hEvent != nullptr;
}

OVERLAPPED* COverlappedOp::Start()
{
    m_overlapped = OVERLAPPED{};
    m_overlapped.hEvent = m_hEvent;
    ::ResetEvent(m_hEvent);
    return &m_overlapped;
}

void COverlappedOp::TakeImmediateResult(HANDLE hPort, DWORD& nDone)
{
    nDone = 0;
    ::GetOverlappedResult(hPort, &m_overlapped, &nDone, FALSE);
}

COverlappedOp::EEnd COverlappedOp::Collect(HANDLE hPort, DWORD& nDone, DWORD& nError)
{
    nDone = 0;
    nError = ::GetOverlappedResult(hPort, &m_overlapped, &nDone, FALSE) != 0 ? 0 : ::GetLastError();
    m_bPending = false;
    return EEnd::Ended;
}

COverlappedOp::EEnd COverlappedOp::Wait(HANDLE hPort, HANDLE hStop, DWORD nTimeoutMs, DWORD& nDone,
                                        DWORD& nError)
{
    const HANDLE handles[2] = {m_hEvent, hStop};
    const DWORD nHandles = hStop != nullptr ? 2 : 1;
    const bool bLimited = nTimeoutMs != INFINITE;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(bLimited ? nTimeoutMs : 0);
    nDone = 0;
    nError = 0;
    for (;;)
    {
        const DWORD nResult = ::WaitForMultipleObjects(nHandles, handles, FALSE,
                                                       bLimited ? RemainingMs(deadline) : INFINITE);
        if (nResult == WAIT_OBJECT_0 + 1)
        {
            return EEnd::Stopped;
        }
        if (nResult == WAIT_FAILED)
        {
            nError = ::GetLastError();
            return EEnd::Stopped;
        }
        if (nResult == WAIT_TIMEOUT)
        {
            return HasOverlappedIoCompleted(&m_overlapped) ? Collect(hPort, nDone, nError)
                                                           : EEnd::TimedOut;
        }
        if (HasOverlappedIoCompleted(&m_overlapped))
        {
            return Collect(hPort, nDone, nError);
        }
        // Set while the operation still runs: the late signal of an earlier operation on this
        // event (wine may set the event of an operation that ended at once a moment later, after
        // the next one has begun). Taken back; the operation may have ended in between, its own
        // signal then being the one taken back, so it is looked at once more.
        ::ResetEvent(m_hEvent);
        if (HasOverlappedIoCompleted(&m_overlapped))
        {
            return Collect(hPort, nDone, nError);
        }
    }
}

bool COverlappedOp::Cancel(HANDLE hPort, DWORD nBoundMs, DWORD& nDone)
{
    nDone = 0;
    if (!m_bPending)
    {
        return true;
    }
    // ERROR_NOT_FOUND: it has just ended, or this driver cannot cancel it (wine's WaitCommEvent,
    // which a change of the event mask ends instead); either way its end is waited for below.
    ::CancelIoEx(hPort, &m_overlapped);
    DWORD nError = 0;
    if (Wait(hPort, nullptr, nBoundMs, nDone, nError) == EEnd::Ended)
    {
        return true;
    }
    m_bStuck = true;
    return false;
}
