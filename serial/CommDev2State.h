#pragma once

#include "CommDev2.h"
#include "ReceiveRing.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// What the serial port device keeps whatever the platform: the receive ring and its counters, the
// rates, the paths, the hold and why the last open failed. Each platform's state (the handle,
// the event thread) is built on it; CommDev2.cpp works on this part only.
//
// Threading: the event thread uses the ring, bLost, nReceived, nWakeUps and receiveWait;
// everything else belongs to the owner thread.
struct SCommDev2State
{
    CReceiveRing ring;
    std::atomic<bool> bLost{false};
    std::atomic<std::uint64_t> nReceived{0};
    std::atomic<std::uint64_t> nWakeUps{0};
    std::atomic<EReceiveWait> receiveWait{EReceiveWait::None};

    // While bHold, a close keeps the port (see CCommDev2::HoldAcrossClose); strHeldPath is the
    // path of the port so kept, empty when none is.
    bool bHold = false;
    std::string strHeldPath;

    std::uint32_t nBaudRate = 0; // asked for, reported by GetBaudRate
    std::uint32_t nLineRate = 0; // what the line runs at: the line time of a write, GetLineRate
    std::string strDevicePath;   // set by SetDevicePath; empty: COM numbers through the map
    std::string strOpenPath;     // the path the open port was opened at
    SOpenError openError;

    void MarkLost() { bLost.store(true); }
    void NoteWakeUp() { nWakeUps.fetch_add(1, std::memory_order_relaxed); }
    // Bytes the event thread took from the port: counted, and kept as far as the ring has room.
    void Receive(const unsigned char* pData, std::size_t nLength)
    {
        nReceived.fetch_add(nLength);
        ring.Store(pData, nLength);
    }
    // A refused open: its reason, with the OS's text and this platform's advice.
    void Refuse(EOpenError kind, int nOsError);
};

// What to do about a failed open on this platform, when there is more to say than the reason
// (CommDev2_<platform>.cpp).
std::string OpenAdvice(EOpenError kind);
