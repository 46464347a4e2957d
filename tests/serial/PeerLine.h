#pragma once

#include "LineView.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The far end of a serial line for the Windows tests under wine: a pseudo-terminal of the build
// machine, held by tarvold-ptypeer (tests/wine/PtyPeer.cpp), which ctest starts around the test
// program and which maps it as COM<n> for wine. The test drives it through a TCP connection to
// the peer on 127.0.0.1.
//
// Threading: one thread at a time.
class CPeerLine
{
public:
    CPeerLine();
    ~CPeerLine();
    CPeerLine(const CPeerLine&) = delete;
    CPeerLine& operator=(const CPeerLine&) = delete;

    // False when there is no peer (the program was not started by tarvold-ptypeer) or the
    // connection failed; GetError says why.
    bool IsOk() const { return m_nSocket != kNoSocket; }
    const std::string& GetError() const { return m_strError; }
    // The n of COM<n>, which the peer maps to its line.
    int ComPort() const { return m_nCom; }

    // A fresh pseudo-terminal behind COM<n>; what the last one held is gone.
    bool Renew();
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

private:
    static constexpr std::uintptr_t kNoSocket = ~std::uintptr_t(0);

    // One command, one answer line; the answer without "OK " (empty for a bare OK), or false.
    bool Ask(const std::string& strCommand, std::string& strAnswer);

    std::uintptr_t m_nSocket = kNoSocket;
    int m_nCom = 0;
    std::string m_strError;
    std::string m_strPending; // received after the last answer line
};
