// The record's file on POSIX: appended with write(), put on the disk with fsync(); a file made
// new also has its folder synced, so that a power cut cannot lose the file's name.
#include "RecordFile.h"

#include "OsText.h"

#include <cerrno>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

struct CRecordFile::SImpl
{
    int nFd = -1;
    std::string strPath;
    bool bNew = false;

    // Takes the file back to nEnd bytes; false when it cannot be.
    bool TakeOff(off_t nEnd) const { return nEnd >= 0 && ::ftruncate(nFd, nEnd) == 0; }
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
    struct stat before
    {
    };
    const bool bExisted = ::stat(strPath.c_str(), &before) == 0;
    const int nFd =
        ::open(strPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (nFd < 0)
    {
        strError = OsText(static_cast<unsigned long>(errno));
        return false;
    }
    struct stat after
    {
    };
    if (::fstat(nFd, &after) != 0 || !S_ISREG(after.st_mode))
    {
        strError = "not a regular file";
        ::close(nFd);
        return false;
    }
    m_pImpl->nFd = nFd;
    m_pImpl->strPath = strPath;
    m_pImpl->bNew = !bExisted;
    if (!bExisted)
    {
        std::string strFolder = strPath;
        const int nDir = ::open(::dirname(strFolder.data()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (nDir >= 0)
        {
            ::fsync(nDir);
            ::close(nDir);
        }
    }
    return true;
}

std::string CRecordFile::ReadFirstLine()
{
    std::string strLine;
    char buffer[512];
    for (off_t nAt = 0;;)
    {
        const ssize_t nRead = ::pread(m_pImpl->nFd, buffer, sizeof buffer, nAt);
        if (nRead <= 0)
        {
            return strLine;
        }
        for (ssize_t i = 0; i < nRead; ++i)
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

bool CRecordFile::IsNew() const
{
    return m_pImpl->bNew;
}

bool CRecordFile::EndsInLineEnd()
{
    struct stat info
    {
    };
    if (m_pImpl->nFd < 0 || ::fstat(m_pImpl->nFd, &info) != 0 || info.st_size == 0)
    {
        return true;
    }
    char last = '\n';
    return ::pread(m_pImpl->nFd, &last, 1, info.st_size - 1) != 1 || last == '\n';
}

ERecordWrite CRecordFile::Append(const std::string& strText, std::string& strError)
{
    if (m_pImpl->nFd < 0)
    {
        strError = "not open";
        return ERecordWrite::NotWritten;
    }
    // Where the file ended: a piece cut short (a full disk, a size limit) is taken off again, so
    // that the record holds whole entries and the next run's first one is not glued to it.
    const off_t nEnd = ::lseek(m_pImpl->nFd, 0, SEEK_END);
    std::size_t nDone = 0;
    while (nDone < strText.size())
    {
        const ssize_t nWritten =
            ::write(m_pImpl->nFd, strText.data() + nDone, strText.size() - nDone);
        if (nWritten < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            strError = OsText(static_cast<unsigned long>(errno));
            if (nDone > 0 && !m_pImpl->TakeOff(nEnd))
            {
                strError += " (a part of the entry stays at the file's end)";
            }
            return ERecordWrite::NotWritten;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    if (::fsync(m_pImpl->nFd) != 0)
    {
        // The text is in the file as this process sees it, but maybe not on the disk. Taken off,
        // it is plainly not recorded; when it cannot be, it stays, and counts as written.
        strError = "cannot sync it to the disk: " + OsText(static_cast<unsigned long>(errno));
        if (m_pImpl->TakeOff(nEnd))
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
    const off_t nEnd = ::lseek(m_pImpl->nFd, 0, SEEK_END);
    ssize_t nWritten = -1;
    do
    {
        nWritten = ::write(m_pImpl->nFd, "\n", 1);
    } while (nWritten < 0 && errno == EINTR);
    bool bOk = nWritten == 1 && ::fsync(m_pImpl->nFd) == 0;
    if (!bOk)
    {
        strError = OsText(static_cast<unsigned long>(errno));
    }
    if (nWritten > 0 && !m_pImpl->TakeOff(nEnd))
    {
        strError = (bOk ? std::string() : strError + "; ") +
                   "cannot take a test line end off: " + OsText(static_cast<unsigned long>(errno));
        return false;
    }
    if (bOk && ::fsync(m_pImpl->nFd) != 0)
    {
        strError = OsText(static_cast<unsigned long>(errno));
        bOk = false;
    }
    return bOk;
}

void CRecordFile::Discard()
{
    Close();
    if (m_pImpl->bNew && !m_pImpl->strPath.empty())
    {
        ::unlink(m_pImpl->strPath.c_str());
        m_pImpl->bNew = false;
    }
}

void CRecordFile::Close()
{
    if (m_pImpl->nFd >= 0)
    {
        ::close(m_pImpl->nFd);
        m_pImpl->nFd = -1;
    }
}
