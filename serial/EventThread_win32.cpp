#include "EventThread_win32.h"

#include "CommDev2State.h"
#include "PortQuery_win32.h"
#include "Trace.h"

#include <algorithm>
#include <system_error>

namespace
{
// A wait that was cut short sooner than this after it began is followed by a rest, which
// doubles with every such wait in a row up to the longest rest, and starts again with bytes.
constexpr DWORD kFirstRestMs = 5;
constexpr DWORD kLongestRestMs = 100;
// How long a cancelled operation may take to end, and a read of bytes that are already queued.
constexpr DWORD kCancelBoundMs = 1000;
constexpr DWORD kQueuedReadBoundMs = 1000;
// How long a port may refuse new waits before the thread gives up on WaitCommEvent and reads.
constexpr auto kRefusedWaitLimit = std::chrono::milliseconds(1000);
} // namespace

CEventThread::CEventThread(HANDLE hPort, SPortIo& io, SCommDev2State& state)
    : m_hPort(hPort)
    , m_io(io)
    , m_state(state)
    , m_nRestMs(kFirstRestMs)
{
}

CEventThread::~CEventThread()
{
    Stop();
    if (m_hStop != nullptr)
    {
        ::CloseHandle(m_hStop);
    }
}

bool CEventThread::Start(EReceiveWait wait, DWORD& nError)
{
    m_hStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hStop == nullptr)
    {
        nError = ::GetLastError();
        return false;
    }
    m_state.receiveWait.store(wait);
    try
    {
        m_thread = std::thread([this, wait] { Run(wait); });
    }
    catch (const std::system_error& error)
    {
        nError = static_cast<DWORD>(error.code().value());
        return false;
    }
    return true;
}

void CEventThread::RequestStop()
{
    if (m_hStop != nullptr)
    {
        ::SetEvent(m_hStop);
    }
}

void CEventThread::Stop()
{
    if (m_thread.joinable())
    {
        ::SetEvent(m_hStop);
        m_thread.join();
    }
}

bool CEventThread::IsStopping() const
{
    return ::WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0;
}

bool CEventThread::Rest(DWORD nMs)
{
    const bool bStopped = ::WaitForSingleObject(m_hStop, nMs) == WAIT_OBJECT_0;
    m_state.NoteWakeUp();
    return !bStopped;
}

void CEventThread::Lose(DWORD nError)
{
    if (nError != 0)
    {
        TraceLine("<CE-%lu>\n", static_cast<unsigned long>(nError));
    }
    m_state.MarkLost();
}

void CEventThread::Run(EReceiveWait wait)
{
    if (wait == EReceiveWait::CommEvents)
    {
        if (!WaitWithEvents())
        {
            return;
        }
        m_state.receiveWait.store(EReceiveWait::Reads);
    }
    WaitWithReads();
}

bool CEventThread::WaitWithEvents()
{
    Clock::time_point refusedSince{};
    bool bRefused = false;
    for (;;)
    {
        // Bytes may have come before the wait begins; a port that reports only later ones would
        // leave them waiting for the next byte.
        if (IsStopping() || !Drain())
        {
            return false;
        }
        const Clock::time_point began = Clock::now();
        const DWORD nError = WaitForCommEvent();
        if (nError == kStopped)
        {
            return false;
        }
        if (nError == 0)
        {
            // An event (or a wait that a change of the mask ended): drained here. An event that
            // brings no byte, again and again at once, must not turn into a busy loop.
            bRefused = false;
            const std::uint64_t nBefore = m_state.nReceived.load();
            if (!Drain() ||
                (m_state.nReceived.load() == nBefore && !WaitAgainAfterEmptyEnd(0, began)))
            {
                return false;
            }
            continue;
        }
        DWORD nQueryError = 0;
        if (IsGoneError(nError) || !QueryPort(m_hPort, nQueryError))
        {
            Lose(nError);
            return false;
        }
        if (nError == ERROR_OPERATION_ABORTED)
        {
            // Cut short (a purge, a change of the event mask, a driver's own reasons).
            bRefused = false;
            if (!WaitAgainAfterEmptyEnd(nError, began))
            {
                return false;
            }
            continue;
        }
        if (nError == ERROR_INVALID_PARAMETER)
        {
            // Refused: a port answers a second wait so, and one that has just ended may not be
            // cleared on the driver's side yet. That is no lost port; it is asked again shortly.
            if (!bRefused)
            {
                bRefused = true;
                refusedSince = Clock::now();
            }
            if (Clock::now() - refusedSince < kRefusedWaitLimit)
            {
                if (!WaitAgainAfterEmptyEnd(nError, began))
                {
                    return false;
                }
                continue;
            }
        }
        // A port that answers but will not wait for events: its bytes are read as they come.
        TraceLine("<CE-%lu>\n", static_cast<unsigned long>(nError));
        return true;
    }
}

DWORD CEventThread::WaitForCommEvent()
{
    m_io.nEventMask = 0;
    OVERLAPPED* pOverlapped = m_io.waitOp.Start();
    if (::WaitCommEvent(m_hPort, &m_io.nEventMask, pOverlapped) != 0)
    {
        return 0;
    }
    const DWORD nStartError = ::GetLastError();
    if (nStartError != ERROR_IO_PENDING)
    {
        return nStartError;
    }
    m_io.waitOp.MarkPending();
    // Bytes that came between the drain and the start of the wait raise no event on a driver
    // that counts only bytes that come while a wait runs; they are taken now, and the wait goes
    // on for the next ones.
    DWORD nDone = 0;
    if (!Drain())
    {
        EndOperation(m_io.waitOp, nDone);
        return kStopped;
    }
    DWORD nError = 0;
    const COverlappedOp::EEnd end = m_io.waitOp.Wait(m_hPort, m_hStop, INFINITE, nDone, nError);
    m_state.NoteWakeUp();
    if (end != COverlappedOp::EEnd::Ended)
    {
        EndOperation(m_io.waitOp, nDone);
        if (nError != 0)
        {
            Lose(nError); // the wait itself failed: nothing sensible to wait on any more
        }
        return kStopped;
    }
    return nError;
}

void CEventThread::WaitWithReads()
{
    for (;;)
    {
        if (IsStopping())
        {
            return;
        }
        const Clock::time_point began = Clock::now();
        DWORD nRead = 0;
        DWORD nError = 0;
        if (!ReadPort(SPortIo::kReadLimit, INFINITE, nRead, nError))
        {
            return;
        }
        if (nError == 0 && nRead > 0)
        {
            m_state.Receive(m_io.scratch, nRead);
            m_nRestMs = kFirstRestMs;
            continue;
        }
        // Nothing came: the port is gone (a hung-up pseudo-terminal reads as its end), or the
        // read was cut short. Any other error would end the next read at once as well.
        const bool bCutShort =
            nError == 0 || nError == ERROR_OPERATION_ABORTED || nError == ERROR_TIMEOUT;
        if (!bCutShort)
        {
            Lose(nError);
            return;
        }
        if (!WaitAgainAfterEmptyEnd(nError, began))
        {
            return;
        }
    }
}

bool CEventThread::WaitAgainAfterEmptyEnd(DWORD nError, Clock::time_point began)
{
    DWORD nQueryError = 0;
    if (IsGoneError(nError) || !QueryPort(m_hPort, nQueryError))
    {
        Lose(nError != 0 ? nError : nQueryError);
        return false;
    }
    if (Clock::now() - began >= std::chrono::milliseconds(m_nRestMs))
    {
        m_nRestMs = kFirstRestMs;
        return true;
    }
    const DWORD nRest = m_nRestMs;
    m_nRestMs = std::min(m_nRestMs * 2, kLongestRestMs);
    return Rest(nRest);
}

bool CEventThread::Drain()
{
    for (;;)
    {
        COMSTAT stat{};
        DWORD nError = 0;
        if (!QueryPort(m_hPort, nError, &stat))
        {
            Lose(nError);
            return false;
        }
        if (stat.cbInQue == 0)
        {
            return true;
        }
        // The bytes are there: the read ends at once, unless the port has failed or the machine
        // is very busy.
        DWORD nRead = 0;
        if (!ReadPort(std::min<DWORD>(stat.cbInQue, SPortIo::kReadLimit), kQueuedReadBoundMs, nRead,
                      nError))
        {
            return false;
        }
        if (nError == ERROR_TIMEOUT)
        {
            // Slow rather than gone (a busy machine): the read was ended, and the bytes are
            // taken with the next event.
            TraceLine("<CE-%lu>\n", static_cast<unsigned long>(nError));
            return true;
        }
        if (nError != 0 || nRead == 0)
        {
            // The port said it had bytes and gave none, or failed: the same read would fail
            // again at once.
            DWORD nLineErrors = 0;
            DWORD nQueryError = 0;
            if (QueryPort(m_hPort, nQueryError, nullptr, &nLineErrors))
            {
                TraceLineErrors(static_cast<unsigned>(nLineErrors));
            }
            Lose(nError);
            return false;
        }
        m_state.Receive(m_io.scratch, nRead);
        m_nRestMs = kFirstRestMs;
    }
}

bool CEventThread::ReadPort(DWORD nWanted, DWORD nTimeoutMs, DWORD& nRead, DWORD& nError)
{
    OVERLAPPED* pOverlapped = m_io.readOp.Start();
    nRead = 0;
    nError = 0;
    if (::ReadFile(m_hPort, m_io.scratch, nWanted, nullptr, pOverlapped) != 0)
    {
        m_io.readOp.TakeImmediateResult(m_hPort, nRead);
        return true;
    }
    nError = ::GetLastError();
    if (nError != ERROR_IO_PENDING)
    {
        return true;
    }
    m_io.readOp.MarkPending();
    const COverlappedOp::EEnd end = m_io.readOp.Wait(m_hPort, m_hStop, nTimeoutMs, nRead, nError);
    m_state.NoteWakeUp();
    if (end == COverlappedOp::EEnd::Ended)
    {
        return true;
    }
    EndOperation(m_io.readOp, nRead);
    if (end == COverlappedOp::EEnd::TimedOut && !m_state.bLost.load())
    {
        nError = nRead > 0 ? 0 : ERROR_TIMEOUT;
        return true;
    }
    if (nError != 0)
    {
        Lose(nError); // the wait itself failed: nothing sensible to wait on any more
    }
    return false;
}

void CEventThread::EndOperation(COverlappedOp& op, DWORD& nDone)
{
    if (&op == &m_io.waitOp)
    {
        // Ends a pending WaitCommEvent on Windows and under wine alike (wine cannot cancel it).
        ::SetCommMask(m_hPort, EV_RXCHAR);
    }
    if (!op.Cancel(m_hPort, kCancelBoundMs, nDone))
    {
        // The driver keeps an operation it was asked to end: no further I/O on this port, and
        // its buffers stay the driver's (SPortIo is left alone by Close).
        TraceLine("<CE-cancel>\n");
        m_state.MarkLost();
    }
}
