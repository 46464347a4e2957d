#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// A small serial client for the simulator's terminal, written for these tests: opens the slave
// raw at a rate (as a PC program would), writes, and reads with deadlines.
//
// Threading: one thread at a time.
class CPtyClient
{
public:
    CPtyClient() = default;
    ~CPtyClient();
    CPtyClient(const CPtyClient&) = delete;
    CPtyClient& operator=(const CPtyClient&) = delete;

    // Opens the path raw, 8N1, at nRate (a standard rate), discarding input already waiting.
    bool Open(const std::string& strPath, unsigned nRate, bool bExclusive = false);
    void Close();
    bool IsOpen() const { return m_nFd >= 0; }
    int Fd() const { return m_nFd; }
    // Changes the speed without closing.
    bool SetRate(unsigned nRate);

    // Writes everything (waiting for room); false on error.
    bool Write(const std::string& strBytes);
    // Whatever is waiting now.
    std::string ReadAvailable();
    // Reads until nCount bytes have come or nTimeoutMs passed.
    std::string ReadCount(std::size_t nCount, int nTimeoutMs);
    // Reads until strWanted has been seen or nTimeoutMs passed; returns all that was read.
    std::string ReadUntil(const std::string& strWanted, int nTimeoutMs);
    // Reads for the whole time.
    std::string ReadFor(int nMs);
    // True when the other side has gone (hang-up) within nTimeoutMs.
    bool WaitHangUp(int nTimeoutMs);

private:
    int m_nFd = -1;
};
