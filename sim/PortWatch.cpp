/*
 * Counts opens and closes of one path through an inotify descriptor. Start sets up the descriptor
 * and its watch, Drain empties the queued events into two counters, and Stop closes the
 * descriptor, which also ends the watch. m_nFd is -1 whenever nothing is watched, so Stop can be
 * repeated and Drain then reports zeros.
 */
#include "PortWatch.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace tsim
{

CPortWatch::~CPortWatch()
{
    Stop();
}

bool CPortWatch::Start(const std::string& strPath, std::string& strError)
{
    Stop();
    m_nFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_nFd < 0)
    {
        strError = std::string("inotify_init1: ") + std::strerror(errno);
        return false;
    }
    if (inotify_add_watch(m_nFd, strPath.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
    {
        // The message is built before Stop, whose close could change errno.
        strError = "inotify_add_watch " + strPath + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    return true;
}

void CPortWatch::Stop()
{
    if (m_nFd >= 0)
    {
        close(m_nFd);
        m_nFd = -1;
    }
}

void CPortWatch::Drain(unsigned& nOpens, unsigned& nCloses)
{
    nOpens = 0;
    nCloses = 0;
    if (m_nFd < 0)
    {
        return;
    }
    alignas(inotify_event) char buffer[4096];
    while (true)
    {
        const ssize_t nLength = read(m_nFd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop with -1 instead of
        // waiting.
        if (nLength <= 0)
        {
            return;
        }
        for (ssize_t nAt = 0; nAt < nLength;)
        {
            inotify_event event{};
            std::memcpy(&event, buffer + nAt, sizeof event);
            if (event.mask & IN_OPEN)
            {
                ++nOpens;
            }
            if (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE))
            {
                ++nCloses;
            }
            // Events vary in size: a header followed by event.len bytes of name, so the step must
            // include both to land on the next header.
            nAt += ssize_t(sizeof(inotify_event) + event.len);
        }
    }
}

} // namespace tsim
