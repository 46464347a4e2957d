#pragma once

#include "CommDev2.h"
#include "LineView.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The far end of a real serial line for the port device's tests, on either platform: the device
// under test opens COM<ComPort()>, the test drives the other end.
//   - Linux: a pseudo-terminal pair of the test's own (PtyPair.h), its slave mapped as COM12
//     through a TARVOLD_PORTS folder of its own.
//   - Windows (under wine): a pseudo-terminal of the build machine held by tarvold-ptypeer
//     (tests/wine/PtyPeer.cpp), which ctest starts around the test program and which maps it
//     as COM<n>; the test reaches the peer through a TCP connection on 127.0.0.1. With the
//     peer's line preload, the line also has what a USB-serial adapter has (modem lines) and
//     can be pulled.
//
// Threading: one thread at a time.
class CLinePeer
{
public:
    CLinePeer();
    ~CLinePeer();
    CLinePeer(const CLinePeer&) = delete;
    CLinePeer& operator=(const CLinePeer&) = delete;

    // False when there is no line (GetError says why).
    bool IsOk() const;
    const std::string& GetError() const { return m_strError; }
    // The n of COM<n> that the device opens, and the path it then reports as its open path.
    int ComPort() const { return m_nCom; }
    std::string ComPath() const;
    // Device paths that SetDevicePath takes for this line, each with the open path it gives.
    std::vector<std::pair<std::string, std::string>> DevicePaths() const;

    // A fresh line; what the last one held is gone. Ready on the way the device waits for bytes:
    // false when this platform or peer has no such line.
    bool Renew(EReceiveWait wait);
    // Sends bytes down the line to the port; false when they did not all go within 5 s.
    bool Send(const std::vector<unsigned char>& bytes);
    // Takes exactly nCount bytes that the port sent, waiting up to the time-out; fewer when they
    // did not come.
    std::vector<unsigned char> Receive(std::size_t nCount,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whatever the port sent and has arrived after a short quiet time.
    std::vector<unsigned char> ReceiveAvailable(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
    // The other end of the line goes away (as a pulled cable would take it).
    bool CloseMaster();
    // The port's line settings as the far end sees them.
    SLineView ReadLineView();

    // What only an adapter has. False where the line cannot do it (a bare pseudo-terminal).
    enum class EPull
    {
        Pulled,     // gone: every call on the port fails
        DeadHandle, // its driver answers on a dead handle: only reads and writes fail
    };
    bool Pull(EPull how);
    // The adapter runs at nTo when set to nFrom (standard rates).
    bool RoundRate(std::uint32_t nFrom, std::uint32_t nTo);

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
    int m_nCom = 0;
    std::string m_strError;
};

// The ways the device waits for bytes that this platform's lines can be tested on, each by name.
struct SLineKind
{
    const char* pszName;
    EReceiveWait wait;
};
std::vector<SLineKind> LineKinds();

// An open that must fail on this platform: what it is given, and what the device then reports.
struct SOpenFailure
{
    const char* pszName;
    std::string strPath; // set with SetDevicePath; empty: COM 250 (mapped to nothing)
    EOpenError kind;
    std::string strReportedPath; // the device that was tried, as GetOpenError gives it
    const char* pszAdvice;       // part of the advice, or empty when there is none
};
std::vector<SOpenFailure> OpenFailures();

// CPU time (user and system) that this process has used so far.
std::chrono::milliseconds ProcessCpuTime();
// The CPU a second that a process may use while its port waits for bytes that do not come: far
// below a core kept busy, and above what the platform itself spends on the wait.
std::chrono::milliseconds IdleCpuAllowancePerSecond(EReceiveWait wait);
