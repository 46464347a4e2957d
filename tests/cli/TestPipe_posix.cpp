/*
 * Wraps a pipe's read end in a stdio stream and keeps its write end as a raw descriptor.
 */
#include "TestPipe.h"

#include <fcntl.h>
#include <unistd.h>

CTestPipe::CTestPipe()
{
    int fds[2];
    // A child process that inherited the write end would hold back the reader's end of input.
    if (::pipe2(fds, O_CLOEXEC) == 0)
    {
        m_pRead = ::fdopen(fds[0], "r");
        m_nWrite = fds[1];
    }
}

CTestPipe::~CTestPipe()
{
    if (m_pRead != nullptr)
    {
        std::fclose(m_pRead);
    }
    CloseWriteEnd();
}

bool CTestPipe::Type(const std::string& strText)
{
    return ::write(m_nWrite, strText.data(), strText.size()) ==
           static_cast<ssize_t>(strText.size());
}

void CTestPipe::CloseWriteEnd()
{
    if (m_nWrite >= 0)
    {
        ::close(m_nWrite);
        m_nWrite = -1;
    }
}
