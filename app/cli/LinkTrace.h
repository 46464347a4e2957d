#pragma once

#include "LinkTap.h"

#include <chrono>
#include <cstdio>
#include <string>

// Writes every byte sent and received, with its time, to a file for support: a line per open,
// close, write and read, the bytes in hex with a printable column.
// Threading: the link calls it on the load's worker thread only.
class CLinkTrace : public cLinkTap
{
public:
    // Opens the file and writes its heading; IsOpen says whether both worked, GetError why not.
    explicit CLinkTrace(const std::string& strPath);
    ~CLinkTrace() override;
    CLinkTrace(const CLinkTrace&) = delete;
    CLinkTrace& operator=(const CLinkTrace&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }
    // A write to the open trace failed (the trace is incomplete); GetError says why.
    bool HasFailed() const { return m_bFailed; }
    const std::string& GetError() const { return m_strError; }
    // Closes the file; false when the trace is incomplete.
    bool Close();

    void OnOpen(bool bOk, int nPort, const std::string& strPath, int nBaudRate) override;
    void OnClose() override;
    void OnSent(const unsigned char* pData, int nLength, bool bOk) override;
    void OnReceived(const unsigned char* pData, int nLength) override;

private:
    void WriteBytes(const char* pDirection, const unsigned char* pData, int nLength,
                    const char* pSuffix);
    // Pushes the lines out and notes the first failure.
    void Flush();
    double Elapsed() const;

    std::FILE* m_pFile = nullptr;
    std::string m_strPath;
    std::string m_strError;
    bool m_bFailed = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
