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

bool CRecordFile::Append(const std::string& strText, std::string& strError)
{
    if (m_pImpl->nFd < 0)
    {
        strError = "not open";
        return false;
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
            if (nDone > 0 && (nEnd < 0 || ::ftruncate(m_pImpl->nFd, nEnd) != 0))
            {
                strError += " (a part of the entry stays at the file's end)";
            }
            return false;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    if (::fsync(m_pImpl->nFd) != 0)
    {
        strError = OsText(static_cast<unsigned long>(errno));
        return false;
    }
    return true;
}

void CRecordFile::Close()
{
    if (m_pImpl->nFd >= 0)
    {
        ::close(m_pImpl->nFd);
        m_pImpl->nFd = -1;
    }
}
