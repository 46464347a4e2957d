#pragma once

#include "CommDev2.h"
#include "PortIo_win32.h"

#include <chrono>
#include <thread>

struct SCommDev2State;

// The port's event thread on Windows: it moves every byte the port receives into the device's
// ring, and marks the port lost when the port has gone. It waits in one of two ways:
//   - CommEvents, for a port with modem status (every USB-serial adapter): WaitCommEvent for
//     EV_RXCHAR, then reads of exactly what is queued. One wait stays with the driver until it
//     ends by itself; a new one is started only once the last one is known to have ended (a
//     port refuses a second wait, and may still be clearing one that has just ended).
//   - Reads, for a port without modem status (a pseudo-terminal under wine), on which
//     WaitCommEvent cannot wait: an overlapped read that ends when bytes have arrived.
// See docs/windows-serial-under-wine.md for what wine does differently from Windows.
//
// Threading: Start and Stop come from the device's owner thread; the thread itself touches only
// its own operations in SPortIo (waitOp, nEventMask, readOp, scratch) and the ring, the lost
// mark and the counters of the device's state.
class CEventThread
{
public:
    CEventThread(HANDLE hPort, SPortIo& io, SCommDev2State& state);
    ~CEventThread();
    CEventThread(const CEventThread&) = delete;
    CEventThread& operator=(const CEventThread&) = delete;

    // False when the thread could not be started (nError says why).
    bool Start(EReceiveWait wait, DWORD& nError);
    // Ends the thread and joins it: its wait or read is made to end first. When one could not
    // be made to end, the port is marked lost and SPortIo is stuck.
    void Stop();
    // The port is lost: the thread ends its wait or read and ends, without being joined (Stop
    // joins it). Any thread.
    void RequestStop();

private:
    using Clock = std::chrono::steady_clock;

    void Run(EReceiveWait wait);
    // Both return when the thread is to end; WaitWithEvents returns true when the port cannot
    // be waited on with WaitCommEvent after all, and the thread goes on with reads.
    bool WaitWithEvents();
    void WaitWithReads();
    // One WaitCommEvent: 0 when it ended with an event (or was cut short by a change of the
    // event mask), else its error; kStopped when the thread is to end.
    DWORD WaitForCommEvent();
    // Reads everything the port has queued; false when the thread must end (port gone, Close).
    bool Drain();
    // One read of up to nWanted bytes into scratch, waited for up to nTimeoutMs: its count and
    // its error (ERROR_TIMEOUT when it had to be ended before any byte came). False when the
    // thread is to end.
    bool ReadPort(DWORD nWanted, DWORD nTimeoutMs, DWORD& nRead, DWORD& nError);
    // Ends a pending operation of the thread: a WaitCommEvent through a change of the event mask
    // (a port may not cancel it otherwise), any operation through a cancel. nDone is what it did
    // before it ended. An operation that does not end within the bound leaves the port lost.
    void EndOperation(COverlappedOp& op, DWORD& nDone);
    // After a wait or a read that ended without bytes: false when the thread must end. A port
    // that no longer answers, or an error that says it has gone, is lost. Otherwise the wait was
    // cut short: when that came quickly, the thread rests before it waits again, longer each
    // time, so that a port that cuts every wait short does not keep a core busy.
    bool WaitAgainAfterEmptyEnd(DWORD nError, Clock::time_point began);
    // Marks the port lost, tracing the error that showed it.
    void Lose(DWORD nError);
    // Waits nMs unless the thread is to end first; false when it is.
    bool Rest(DWORD nMs);
    bool IsStopping() const;

    static constexpr DWORD kStopped = ~DWORD{0};

    HANDLE m_hPort;
    HANDLE m_hStop = nullptr; // manual reset: set by Stop
    SPortIo& m_io;
    SCommDev2State& m_state;
    std::thread m_thread;
    DWORD m_nRestMs; // the next rest after a wait cut short at once
};
