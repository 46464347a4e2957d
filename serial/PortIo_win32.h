#pragma once

#include "OverlappedOp_win32.h"
#include "ReceiveRing.h"

#include <vector>

// Everything of a port that the driver writes into while an operation runs: the three kinds of
// operation, the event mask that WaitCommEvent fills in, the buffer that reads fill, and the
// copy of the bytes a write hands over. None of it lives on a stack frame that could be gone
// before the driver is done with it; and while an operation is stuck (it could not be made to
// end), the whole record is left to the driver rather than freed or used again.
//
// Threading: the event thread uses waitOp, nEventMask, readOp and scratch; the owner thread
// uses writeOp and writeData.
struct SPortIo
{
    // The event thread's reads stay one below the ring's size, as on POSIX.
    static constexpr DWORD kReadLimit = static_cast<DWORD>(CReceiveRing::kDefaultSize - 1);

    COverlappedOp waitOp;
    DWORD nEventMask = 0;
    COverlappedOp readOp;
    unsigned char scratch[kReadLimit] = {};
    COverlappedOp writeOp;
    std::vector<unsigned char> writeData;

    bool Create() { return waitOp.Create() && readOp.Create() && writeOp.Create(); }
    bool IsStuck() const { return waitOp.IsStuck() || readOp.IsStuck() || writeOp.IsStuck(); }
};
