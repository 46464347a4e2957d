#include "LinkTrace.h"

#include "CliPlatform.h"
#include "TextEscape.h"

#include <cerrno>
#include <cstring>

CLinkTrace::CLinkTrace(const std::string& strPath)
    : m_strPath(strPath)
{
    std::string strReason;
    m_pFile = OpenTraceFile(strPath, strReason);
    if (m_pFile == nullptr)
    {
        m_strError = EscapeUnprintable(strPath) + ": " + strReason;
        return;
    }
    std::fprintf(m_pFile, "# time(s) event: > sent, < received; bytes in hex | printable\n");
    Flush();
    if (m_bFailed)
    {
        // A trace that cannot take its first line is refused before the load starts.
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

CLinkTrace::~CLinkTrace()
{
    Close();
}

bool CLinkTrace::Close()
{
    if (m_pFile != nullptr)
    {
        if (std::fclose(m_pFile) != 0 && !m_bFailed)
        {
            m_bFailed = true;
            m_strError = EscapeUnprintable(m_strPath) + ": " + std::strerror(errno);
        }
        m_pFile = nullptr;
    }
    return !m_bFailed;
}

void CLinkTrace::Flush()
{
    // Flushed on every line: a trace is wanted most when the process did not end well.
    if (std::fflush(m_pFile) != 0 || std::ferror(m_pFile) != 0)
    {
        if (!m_bFailed)
        {
            m_bFailed = true;
            m_strError = EscapeUnprintable(m_strPath) + ": " + std::strerror(errno);
        }
        std::clearerr(m_pFile);
    }
}

double CLinkTrace::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void CLinkTrace::OnOpen(bool bOk, int nPort, const std::string& strPath, int nBaudRate)
{
    if (m_pFile == nullptr)
    {
        return;
    }
    std::fprintf(m_pFile, "%10.4f open COM%d %s at %d baud: %s\n", Elapsed(), nPort,
                 EscapeUnprintable(strPath).c_str(), nBaudRate, bOk ? "ok" : "FAILED");
    Flush();
}

void CLinkTrace::OnClose()
{
    if (m_pFile == nullptr)
    {
        return;
    }
    std::fprintf(m_pFile, "%10.4f close\n", Elapsed());
    Flush();
}

void CLinkTrace::OnSent(const unsigned char* pData, int nLength, bool bOk)
{
    WriteBytes(">", pData, nLength, bOk ? "" : "  (write FAILED)");
}

void CLinkTrace::OnReceived(const unsigned char* pData, int nLength)
{
    WriteBytes("<", pData, nLength, "");
}

void CLinkTrace::WriteBytes(const char* pDirection, const unsigned char* pData, int nLength,
                            const char* pSuffix)
{
    if (m_pFile == nullptr)
    {
        return;
    }
    constexpr int kPerLine = 32;
    const double t = Elapsed();
    // The second condition gives an empty transfer one line too, so a failed write of no bytes
    // still shows. Forty bytes give lines of 32 and 8.
    for (int nStart = 0; nStart < nLength || nStart == 0; nStart += kPerLine)
    {
        const int nCount = nLength - nStart < kPerLine ? nLength - nStart : kPerLine;
        std::fprintf(m_pFile, "%10.4f %s", t, pDirection);
        for (int i = 0; i < nCount; ++i)
        {
            std::fprintf(m_pFile, " %02X", pData[nStart + i]);
        }
        // Three blanks stand in for each missing byte: a line of 8 gets 72, which keeps the
        // printable column aligned.
        std::fprintf(m_pFile, "%*s |", (kPerLine - nCount) * 3, "");
        for (int i = 0; i < nCount; ++i)
        {
            const unsigned char c = pData[nStart + i];
            std::fputc(c >= 0x20 && c < 0x7F ? c : '.', m_pFile);
        }
        // Only the last line of a transfer carries the suffix.
        std::fprintf(m_pFile, "|%s\n", nStart + nCount >= nLength ? pSuffix : "");
        if (nLength == 0)
        {
            break;
        }
    }
    Flush();
}
