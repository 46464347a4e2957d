// Answers on POSIX: poll() on the input and on a pipe that Cancel writes to.
#include "AnswerReader.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

struct CAnswerReader::SImpl
{
    std::FILE* pIn = nullptr;
    int nWake[2] = {-1, -1};
    std::atomic<bool> bCancelled{false};
};

CAnswerReader::CAnswerReader(std::FILE* pIn)
    : m_pImpl(std::make_unique<SImpl>())
{
    m_pImpl->pIn = pIn;
    if (pipe2(m_pImpl->nWake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        m_pImpl->nWake[0] = m_pImpl->nWake[1] = -1;
    }
}

CAnswerReader::~CAnswerReader()
{
    for (int nFd : m_pImpl->nWake)
    {
        if (nFd >= 0)
        {
            close(nFd);
        }
    }
}

bool CAnswerReader::ReadLine(std::string& strLine)
{
    SImpl& impl = *m_pImpl;
    strLine.clear();
    const int nFd = impl.pIn != nullptr ? fileno(impl.pIn) : -1;
    if (nFd < 0 || impl.nWake[0] < 0)
    {
        // An input without a descriptor (a string in memory) cannot block.
        char buffer[256];
        if (impl.bCancelled.load() || impl.pIn == nullptr ||
            std::fgets(buffer, sizeof buffer, impl.pIn) == nullptr)
        {
            return false;
        }
        strLine = buffer;
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
        {
            strLine.pop_back();
        }
        return true;
    }
    // Byte by byte from the descriptor: nothing is read ahead into a buffer that the next
    // reader would not see.
    for (;;)
    {
        if (impl.bCancelled.load())
        {
            return false;
        }
        pollfd fds[2] = {{nFd, POLLIN, 0}, {impl.nWake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        if (fds[1].revents != 0)
        {
            return false;
        }
        char c = 0;
        const ssize_t nRead = read(nFd, &c, 1);
        if (nRead < 0 && (errno == EINTR || errno == EAGAIN))
        {
            continue;
        }
        if (nRead <= 0)
        {
            return false;
        }
        if (TakeChar(strLine, c))
        {
            return true;
        }
    }
}

void CAnswerReader::Cancel()
{
    m_pImpl->bCancelled.store(true);
    if (m_pImpl->nWake[1] >= 0)
    {
        const char nByte = 0;
        while (write(m_pImpl->nWake[1], &nByte, 1) < 0 && errno == EINTR)
        {
        }
    }
}
