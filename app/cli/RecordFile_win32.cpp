// The record's file on Windows: appended through a handle opened for appending only, put on the
// disk with FlushFileBuffers. Other programs may read it meanwhile (a spreadsheet, a viewer).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "RecordFile.h"

#include "OsText.h"

struct CRecordFile::SImpl
{
    // INVALID_HANDLE_VALUE, not null, stands for "no file": CreateFileA reports failure with it,
    // and Append and Close test for it.
    HANDLE hFile = INVALID_HANDLE_VALUE;
};

CRecordFile::CRecordFile()
    : m_pImpl(std::make_unique<SImpl>())
{
}

CRecordFile::~CRecordFile()
{
    Close();
}

bool CRecordFile::Open(const std::string& strPath, std::string& strError)
{
    Close();
    // FILE_APPEND_DATA puts every write at the file's end, wherever a read left the position;
    // GENERIC_READ is there for ReadFirstLine. Sharing reads only makes the open fail while
    // another program has the file open for writing.
    const HANDLE hFile =
        ::CreateFileA(strPath.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        strError = OsText(::GetLastError());
        return false;
    }
    // CreateFileA opens devices and pipes by name too. The handle is not yet in m_pImpl, so Close
    // would miss it and it is closed here.
    if (::GetFileType(hFile) != FILE_TYPE_DISK)
    {
        strError = "not a file on a disk";
        ::CloseHandle(hFile);
        return false;
    }
    m_pImpl->hFile = hFile;
    return true;
}

std::string CRecordFile::ReadFirstLine()
{
    std::string strLine;
    char buffer[512];
    ULONGLONG nAt = 0;
    for (;;)
    {
        // The offset is passed with each read: a first line of 600 bytes takes one read at 0 and
        // one at 512. At the file's end such a read fails or gives 0 bytes, and the text gathered
        // so far is the answer.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(nAt & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(nAt >> 32);
        DWORD nRead = 0;
        if (::ReadFile(m_pImpl->hFile, buffer, sizeof buffer, &nRead, &at) == 0 || nRead == 0)
        {
            return strLine;
        }
        for (DWORD i = 0; i < nRead; ++i)
        {
            if (buffer[i] == '\n')
            {
                // "\r\n" and "\n" both count as a line end. The '\r' is looked for in strLine, so
                // it is found even when it was the last byte of the block before.
                if (!strLine.empty() && strLine.back() == '\r')
                {
                    strLine.pop_back();
                }
                return strLine;
            }
            strLine += buffer[i];
        }
        nAt += nRead;
    }
}

bool CRecordFile::Append(const std::string& strText, std::string& strError)
{
    if (m_pImpl->hFile == INVALID_HANDLE_VALUE)
    {
        strError = "not open";
        return false;
    }
    std::size_t nDone = 0;
    while (nDone < strText.size())
    {
        DWORD nWritten = 0;
        if (::WriteFile(m_pImpl->hFile, strText.data() + nDone,
                        static_cast<DWORD>(strText.size() - nDone), &nWritten, nullptr) == 0)
        {
            strError = OsText(::GetLastError());
            return false;
        }
        nDone += nWritten;
    }
    // WriteFile may leave the text in the system's cache, so success is reported only after the
    // flush.
    if (::FlushFileBuffers(m_pImpl->hFile) == 0)
    {
        strError = OsText(::GetLastError());
        return false;
    }
    return true;
}

void CRecordFile::Close()
{
    if (m_pImpl->hFile != INVALID_HANDLE_VALUE)
    {
        ::CloseHandle(m_pImpl->hFile);
        m_pImpl->hFile = INVALID_HANDLE_VALUE;
    }
}
