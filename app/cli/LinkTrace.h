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
    // Opens the file; IsOpen says whether that worked, GetError why not.
    explicit CLinkTrace(const std::string& strPath);
    ~CLinkTrace() override;
    CLinkTrace(const CLinkTrace&) = delete;
    CLinkTrace& operator=(const CLinkTrace&) = delete;

    bool IsOpen() const { return m_pFile != nullptr; }
    const std::string& GetError() const { return m_strError; }

    void OnOpen(bool bOk, int nPort, const std::string& strPath, int nBaudRate) override;
    void OnClose() override;
    void OnSent(const unsigned char* pData, int nLength, bool bOk) override;
    void OnReceived(const unsigned char* pData, int nLength) override;

private:
    void WriteBytes(const char* pDirection, const unsigned char* pData, int nLength,
                    const char* pSuffix);
    double Elapsed() const;

    std::FILE* m_pFile = nullptr;
    std::string m_strError;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
