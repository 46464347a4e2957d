/*
 * Builds the pipe on C runtime descriptors, with its read end wrapped in a stream.
 */
#include "TestPipe.h"

#include <fcntl.h>
#include <io.h>

CTestPipe::CTestPipe()
{
    int fds[2];
    // Binary mode passes CR LF and Ctrl+Z through as typed; text mode would translate them.
    if (::_pipe(fds, 4096, _O_BINARY | _O_NOINHERIT) == 0)
    {
        m_pRead = ::_fdopen(fds[0], "rb");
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
    return ::_write(m_nWrite, strText.data(), static_cast<unsigned>(strText.size())) ==
           static_cast<int>(strText.size());
}

void CTestPipe::CloseWriteEnd()
{
    if (m_nWrite >= 0)
    {
        ::_close(m_nWrite);
        m_nWrite = -1;
    }
}
