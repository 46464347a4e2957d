// Ctrl-Z on Linux: SIGTSTP taken by a signal watcher thread, and passed on to its default action
// when it is not held off.
#include "SuspendGuard.h"

#include "SignalWatch.h"

#include <csignal>
#include <pthread.h>

namespace
{
// The usual job control: the whole process stops until it is continued. The signal is sent to
// the watcher's own thread with it unblocked there, so the default action runs at once.
void SuspendAsUsual()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
} // namespace

struct CSuspendGuard::SImpl
{
    std::unique_ptr<CSignalWatch> pWatch;
};

CSuspendGuard::CSuspendGuard(std::function<bool()> fnHold)
    : m_pImpl(std::make_unique<SImpl>())
{
    m_pImpl->pWatch = std::make_unique<CSignalWatch>(std::initializer_list<int>{SIGTSTP},
                                                     [fnHold = std::move(fnHold)](int) {
                                                         if (!fnHold())
                                                         {
                                                             SuspendAsUsual();
                                                         }
                                                     });
}

CSuspendGuard::~CSuspendGuard() = default;
