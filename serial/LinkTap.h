#pragma once

#include <string>

// Sees everything that passes through a serial link, for a support trace or a test harness.
// Threading: called on the link's owner thread (the load's worker), inside the link's calls.
class cLinkTap
{
public:
    virtual ~cLinkTap() = default;
    // After each Open: whether it succeeded, the port number, the device path and the rate.
    virtual void OnOpen(bool bOk, int nPort, const std::string& strPath, int nBaudRate) = 0;
    virtual void OnClose() = 0;
    // Bytes handed to the port (one call per device write) and whether the write succeeded.
    virtual void OnSent(const unsigned char* pData, int nLength, bool bOk) = 0;
    // Bytes taken out of the receive ring by Read (not called when Read returns 0).
    virtual void OnReceived(const unsigned char* pData, int nLength) = 0;
};
