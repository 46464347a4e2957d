#pragma once

#include "CommDev2.h"

#include <chrono>
#include <cstdint>
#include <string>

class cLinkTap;

// The loader's port object: open at a rate, close, write raw bytes, write a command line, read
// what has arrived. It adds no protocol.
//
// It keeps the line's time: a write returns once the driver has the bytes, and the next write
// (or a close) waits until the line has carried them, so bytes go out with the spacing they
// would have if every write waited for its line time, while a caller that pauses anyway can let
// the line time run inside its pause (GetLineFreeAt) instead of sleeping twice.
//
// Threading: every call comes from one thread, the load's worker; underneath, the device's event
// thread fills the receive ring.
class CSerialLink
{
public:
    CSerialLink() = default;
    ~CSerialLink();
    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    // Opens COM nPort, then applies nBaudRate. A refused rate leaves the line at 9600 and still
    // returns true. False when the port did not open (GetOpenError says why).
    bool Open(int nPort, int nBaudRate);
    bool Close();
    // One device write of the whole block; returns nLength whatever happened on the wire.
    int WriteBytes(const unsigned char* pData, int nLength);
    // One device write per byte of the text, then CR, then LF; returns the text's length.
    int WriteLine(const std::string& strText);
    // Received bytes, up to nLimit; never waits.
    int Read(unsigned char* pBuffer, int nLimit);
    int GetBaudRate() const;
    // The rate the line runs at, as read back from the port (see CCommDev2::GetLineRate): where
    // a driver refused the asked-for rate, the rate at which the far end was really heard.
    int GetLineRate() const;
    // When the bytes written so far will have left on the line (in the past when they have).
    std::chrono::steady_clock::time_point GetLineFreeAt() const { return m_lineFreeAt; }

    // Keeps the port, and the claim on it, through Close until the hold ends (see
    // CCommDev2::HoldAcrossClose).
    void HoldAcrossClose(bool bHold) { m_device.HoldAcrossClose(bHold); }
    // Whether a write has failed or could not complete since the last call; clears the mark. The
    // writes still return their lengths, as their callers expect.
    bool TakeWriteFailure();

    bool IsOpen() const;
    // The port went away under the link (see CCommDev2::IsLost).
    bool IsLost() const;
    std::uint64_t GetReceivedTotal() const;
    // See CCommDev2: how the port waits for bytes, and how often its event thread woke up.
    EReceiveWait GetReceiveWait() const { return m_device.GetReceiveWait(); }
    std::uint64_t GetWakeUps() const { return m_device.GetWakeUps(); }
    const SOpenError& GetOpenError() const;
    void SetDevicePath(const std::string& strPath);
    void SetTap(cLinkTap* pTap) { m_pTap = pTap; }

private:
    CCommDev2 m_device;
    // Waits until the line has carried what was written before; then writes through the device.
    bool PacedWrite(const unsigned char* pData, int nLength);
    // Before the port is closed (or reopened, which closes it): what was written leaves first.
    void WaitForLine();

    cLinkTap* m_pTap = nullptr;
    bool m_bWriteFailed = false;
    std::chrono::steady_clock::time_point m_lineFreeAt{};
};
