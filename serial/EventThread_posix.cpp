#include "EventThread_posix.h"

#include "CommDev2State.h"
#include "Trace.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace
{
// The reads stay one below the ring's size, as the ring is meant to take a whole read when it
// is empty.
constexpr std::size_t kReadLimit = CReceiveRing::kDefaultSize - 1;

// The port is gone rather than merely unhappy: a pulled USB adapter, a hung-up pseudo-terminal.
bool IsGoneError(int nError)
{
    return nError == EIO || nError == ENXIO || nError == ENODEV;
}
} // namespace

CEventThread::CEventThread(int nFd, SCommDev2State& state, std::function<unsigned()> takeLineErrors)
    : m_nFd(nFd)
    , m_state(state)
    , m_takeLineErrors(std::move(takeLineErrors))
{
}

CEventThread::~CEventThread()
{
    Stop();
    for (int* pFd : {&m_nWakeRead, &m_nWakeWrite})
    {
        if (*pFd >= 0)
        {
            ::close(*pFd);
            *pFd = -1;
        }
    }
}

bool CEventThread::Start(int& nError)
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        nError = errno;
        return false;
    }
    m_nWakeRead = wake[0];
    m_nWakeWrite = wake[1];
    try
    {
        m_thread = std::thread([this] { Run(); });
    }
    catch (const std::system_error& error)
    {
        nError = error.code().value();
        return false;
    }
    return true;
}

void CEventThread::Stop()
{
    if (m_thread.joinable())
    {
        const unsigned char nWake = 1;
        // The pipe is empty and new, so this write cannot block or fall short.
        while (::write(m_nWakeWrite, &nWake, 1) < 0 && errno == EINTR)
        {
        }
        m_thread.join();
    }
}

void CEventThread::Run()
{
    pollfd fds[2] = {{m_nFd, POLLIN, 0}, {m_nWakeRead, POLLIN, 0}};
    for (;;)
    {
        const int nReady = ::poll(fds, 2, -1);
        m_state.NoteWakeUp();
        if (nReady < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            // Nothing sensible to wait on any more; the owner learns it through IsLost.
            TraceLine("<CE-%u>\n", static_cast<unsigned>(errno));
            m_state.MarkLost();
            return;
        }
        if (fds[1].revents != 0)
        {
            return; // Close
        }
        if (fds[0].revents == 0)
        {
            continue;
        }
        // Data may still come with a hang-up; take it before giving up on the port.
        if (!Drain())
        {
            return;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        {
            m_state.MarkLost();
            return;
        }
    }
}

bool CEventThread::Drain()
{
    unsigned char scratch[kReadLimit];
    m_takeLineErrors(); // errors before this read are not this read's to report
    for (;;)
    {
        const ssize_t nRead = ::read(m_nFd, scratch, sizeof scratch);
        if (nRead > 0)
        {
            m_state.Receive(scratch, static_cast<std::size_t>(nRead));
            continue;
        }
        if (nRead == 0)
        {
            m_state.MarkLost(); // with O_NONBLOCK, end of file means the line was hung up
            return false;
        }
        const int nError = errno;
        if (nError == EINTR)
        {
            continue;
        }
        if (nError == EAGAIN || nError == EWOULDBLOCK)
        {
            return true;
        }
        if (!IsGoneError(nError))
        {
            TraceLine("<CE-%u>\n", static_cast<unsigned>(nError));
            TraceLineErrors(m_takeLineErrors());
        }
        // Whatever the reason, the same read would fail again at once; waiting on the port any
        // longer would only spin.
        m_state.MarkLost();
        return false;
    }
}
