// Stop signals on Linux: blocked in every thread and read from a signalfd by a watcher thread.
#include "StopSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

int ExitCodeForSignal(EStopSignal signal)
{
    switch (signal)
    {
    case EStopSignal::Interrupt:
        return 128 + SIGINT;
    case EStopSignal::Terminate:
        return 128 + SIGTERM;
    case EStopSignal::HangUp:
        break;
    }
    return 128 + SIGHUP;
}

const char* SignalName(EStopSignal signal)
{
    switch (signal)
    {
    case EStopSignal::Interrupt:
        return "Ctrl-C";
    case EStopSignal::Terminate:
        return "a termination request (SIGTERM)";
    case EStopSignal::HangUp:
        break;
    }
    return "the loss of the terminal (SIGHUP)";
}

struct CStopSignals::SImpl
{
    int nSignalFd = -1;
    int nWake[2] = {-1, -1};
    std::thread watcher;
};

CStopSignals::CStopSignals(std::function<void(EStopSignal)> fnOnSignal)
    : m_pImpl(std::make_unique<SImpl>())
{
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Threads made from here on inherit the mask: only the signalfd sees these signals.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
    {
        return;
    }
    m_pImpl->nSignalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (m_pImpl->nSignalFd < 0 || pipe2(m_pImpl->nWake, O_CLOEXEC) != 0)
    {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        return;
    }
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
            if (read(impl.nSignalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            {
                continue;
            }
            switch (info.ssi_signo)
            {
            case SIGINT:
                fnOnSignal(EStopSignal::Interrupt);
                break;
            case SIGTERM:
                fnOnSignal(EStopSignal::Terminate);
                break;
            case SIGHUP:
                fnOnSignal(EStopSignal::HangUp);
                break;
            default:
                break;
            }
        }
    });
}

CStopSignals::~CStopSignals()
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

bool CStopSignals::IsWatching() const
{
    return m_pImpl->watcher.joinable();
}
