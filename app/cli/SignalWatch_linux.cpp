// Signals blocked in every thread and read from a signalfd by a watcher thread.
#include "SignalWatch.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

struct CSignalWatch::SImpl
{
    int nSignalFd = -1;
    int nWake[2] = {-1, -1};
    std::thread watcher;
};

CSignalWatch::CSignalWatch(std::initializer_list<int> signals, std::function<void(int)> fnOnSignal)
    : m_pImpl(std::make_unique<SImpl>())
{
    sigset_t set;
    sigemptyset(&set);
    for (const int nSignal : signals)
    {
        sigaddset(&set, nSignal);
    }
    // Threads made from here on inherit the mask: only the signalfd sees these signals.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
    {
        return;
    }
    m_pImpl->nSignalFd = signalfd(-1, &set, SFD_CLOEXEC);
    if (m_pImpl->nSignalFd < 0 || pipe2(m_pImpl->nWake, O_CLOEXEC) != 0)
    {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    // The watcher itself takes no signal the default way, not even those that another watcher,
    // made later, blocks only from then on: it starts with every signal blocked.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    SImpl& impl = *m_pImpl;
    impl.watcher = std::thread([&impl, fnOnSignal = std::move(fnOnSignal)] {
        pollfd fds[2] = {{impl.nSignalFd, POLLIN, 0}, {impl.nWake[0], POLLIN, 0}};
        for (;;)
        {
            if (poll(fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0)
            {
                return;
            }
            signalfd_siginfo info{};
            if (read(impl.nSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            {
                fnOnSignal(static_cast<int>(info.ssi_signo));
            }
        }
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

CSignalWatch::~CSignalWatch()
{
    SImpl& impl = *m_pImpl;
    if (impl.watcher.joinable())
    {
        const char nByte = 0;
        while (write(impl.nWake[1], &nByte, 1) < 0 && errno == EINTR)
        {
        }
        impl.watcher.join();
    }
    for (int nFd : {impl.nSignalFd, impl.nWake[0], impl.nWake[1]})
    {
        if (nFd >= 0)
        {
            close(nFd);
        }
    }
}

bool CSignalWatch::IsWatching() const
{
    return m_pImpl->watcher.joinable();
}
