// The record's file on Windows: appended at its end, put on the disk with FlushFileBuffers, and
// a piece that failed cut off again with SetEndOfFile. Other programs may read it meanwhile (a
// spreadsheet, a viewer).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "RecordFile.h"

#include "OsText.h"

struct CRecordFile::SImpl
{
    HANDLE hFile = INVALID_HANDLE_VALUE;
    std::string strPath;
    bool bNew = false;

    // The file's end; false when the system does not say.
    bool End(LARGE_INTEGER& end) const { return ::GetFileSizeEx(hFile, &end) != 0; }
    // Takes the file back to nEnd bytes; false when it cannot be.
    bool TakeOff(LARGE_INTEGER end) const
    {
        return ::SetFilePointerEx(hFile, end, nullptr, FILE_BEGIN) != 0 &&
               ::SetEndOfFile(hFile) != 0;
    }
    // Writes all of the text at the end; false with strError when it cannot.
    bool WriteAtEnd(const std::string& strText, std::string& strError) const
    {
        LARGE_INTEGER zero{};
        if (::SetFilePointerEx(hFile, zero, nullptr, FILE_END) == 0)
        {
            strError = OsText(::GetLastError());
            return false;
        }
        std::size_t nDone = 0;
        while (nDone < strText.size())
        {
            DWORD nWritten = 0;
            if (::WriteFile(hFile, strText.data() + nDone,
                            static_cast<DWORD>(strText.size() - nDone), &nWritten, nullptr) == 0)
            {
                strError = OsText(::GetLastError());
                return false;
            }
            nDone += nWritten;
        }
        return true;
    }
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
    const HANDLE hFile =
        ::CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        strError = OsText(::GetLastError());
        return false;
    }
    const bool bNew = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (::GetFileType(hFile) != FILE_TYPE_DISK)
    {
        strError = "not a file on a disk";
        ::CloseHandle(hFile);
        return false;
    }
    m_pImpl->hFile = hFile;
    m_pImpl->strPath = strPath;
    m_pImpl->bNew = bNew;
    return true;
}

bool CRecordFile::IsNew() const
{
    return m_pImpl->bNew;
}

bool CRecordFile::EndsInLineEnd()
{
    LARGE_INTEGER end{};
    if (m_pImpl->hFile == INVALID_HANDLE_VALUE || !m_pImpl->End(end) || end.QuadPart == 0)
    {
        return true;
    }
    OVERLAPPED at{};
    const ULONGLONG nLast = static_cast<ULONGLONG>(end.QuadPart) - 1;
    at.Offset = static_cast<DWORD>(nLast & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(nLast >> 32);
    char last = '\n';
    DWORD nRead = 0;
    return ::ReadFile(m_pImpl->hFile, &last, 1, &nRead, &at) == 0 || nRead != 1 || last == '\n';
}

std::string CRecordFile::ReadFirstLine()
{
    std::string strLine;
    char buffer[512];
    ULONGLONG nAt = 0;
    for (;;)
    {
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

ERecordWrite CRecordFile::Append(const std::string& strText, std::string& strError)
{
    LARGE_INTEGER end{};
    if (m_pImpl->hFile == INVALID_HANDLE_VALUE || !m_pImpl->End(end))
    {
        strError = m_pImpl->hFile == INVALID_HANDLE_VALUE ? "not open" : OsText(::GetLastError());
        return ERecordWrite::NotWritten;
    }
    if (!m_pImpl->WriteAtEnd(strText, strError))
    {
        if (!m_pImpl->TakeOff(end))
        {
            strError += " (a part of the entry may stay at the file's end)";
        }
        return ERecordWrite::NotWritten;
    }
    if (::FlushFileBuffers(m_pImpl->hFile) == 0)
    {
        strError = "cannot put it on the disk: " + OsText(::GetLastError());
        if (m_pImpl->TakeOff(end))
        {
            return ERecordWrite::NotWritten;
        }
        strError += "; the entry stays in the file, but may not be on the disk";
        return ERecordWrite::NotSynced;
    }
    return ERecordWrite::Synced;
}

bool CRecordFile::Probe(std::string& strError)
{
    LARGE_INTEGER end{};
    if (!m_pImpl->End(end))
    {
        strError = OsText(::GetLastError());
        return false;
    }
    bool bOk = m_pImpl->WriteAtEnd("\n", strError);
    if (bOk && ::FlushFileBuffers(m_pImpl->hFile) == 0)
    {
        strError = OsText(::GetLastError());
        bOk = false;
    }
    if (!m_pImpl->TakeOff(end))
    {
        strError = (bOk ? std::string() : strError + "; ") +
                   "cannot take a test line end off: " + OsText(::GetLastError());
        return false;
    }
    if (bOk && ::FlushFileBuffers(m_pImpl->hFile) == 0)
    {
        strError = OsText(::GetLastError());
        bOk = false;
    }
    return bOk;
}

void CRecordFile::Discard()
{
    Close();
    if (m_pImpl->bNew && !m_pImpl->strPath.empty())
    {
        ::DeleteFileA(m_pImpl->strPath.c_str());
        m_pImpl->bNew = false;
    }
}

void CRecordFile::Close()
{
    if (m_pImpl->hFile != INVALID_HANDLE_VALUE)
    {
        ::CloseHandle(m_pImpl->hFile);
        m_pImpl->hFile = INVALID_HANDLE_VALUE;
    }
}
