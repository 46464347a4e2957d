#pragma once

#include "WindowsHeaders_win32.h"

// One kind of overlapped operation on a port (its WaitCommEvent, its reads or its writes), one
// at a time: the OVERLAPPED with its manual-reset event, and whether an operation started on it
// is still with the driver.
//
// The driver writes into the OVERLAPPED, and into the buffers of the operation, until the
// operation has ended. So an operation is only ever left once it is known to have ended; one
// that could not be made to end leaves the op stuck, and the op and those buffers belong to the
// driver from then on: nothing may reuse or free them (see SPortIo).
//
// Threading: one thread uses an op at a time.
class COverlappedOp
{
public:
    COverlappedOp() = default;
    // Closes the event. The op must not be pending (a stuck op is never destroyed).
    ~COverlappedOp();
    COverlappedOp(const COverlappedOp&) = delete;
    COverlappedOp& operator=(const COverlappedOp&) = delete;

    // Makes the event; false when none could be had.
    bool Create();

    // The OVERLAPPED for the next operation, cleared, its event reset (ReadFile and WriteFile
    // reset it themselves, WaitCommEvent does not promise to). Only while nothing is pending.
    OVERLAPPED* Start();
    // The call that started the operation said ERROR_IO_PENDING: the driver has it now.
    void MarkPending() { m_bPending = true; }
    // The result of an operation that ended at once (its start call succeeded).
    void TakeImmediateResult(HANDLE hPort, DWORD& nDone);

    enum class EEnd
    {
        Ended,    // the operation ended; nDone and nError (0: it succeeded) say how
        Stopped,  // hStop was set first, or the wait itself failed (nError); still pending
        TimedOut, // not ended within the time-out; still pending
    };
    // Waits for the pending operation to end, for hStop (may be null) to be set, or for
    // nTimeoutMs (INFINITE: no limit).
    EEnd Wait(HANDLE hPort, HANDLE hStop, DWORD nTimeoutMs, DWORD& nDone, DWORD& nError);
    // Asks the driver to end the pending operation and waits up to nBoundMs until it has; nDone
    // is what it did before it ended (a read's bytes are in its buffer). False when it did not
    // end: the op is stuck.
    bool Cancel(HANDLE hPort, DWORD nBoundMs, DWORD& nDone);

    bool IsPending() const { return m_bPending; }
    bool IsStuck() const { return m_bStuck; }
    // The event that the driver sets when an operation ends.
    HANDLE GetEvent() const { return m_hEvent; }

private:
    // Ended: the operation's result, and the op idle again.
    EEnd Collect(HANDLE hPort, DWORD& nDone, DWORD& nError);

    OVERLAPPED m_overlapped{};
    HANDLE m_hEvent = nullptr;
    bool m_bPending = false;
    bool m_bStuck = false;
};
