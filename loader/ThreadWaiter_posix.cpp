#include "ThreadWaiter.h"

#include "ThreadQueue.h"

// Nothing besides the queue: its timed wait ends the wait, and Stop wakes it.
class CThreadWaiter::CSleeper
{
};

CThreadWaiter::CThreadWaiter() = default;

CThreadWaiter::~CThreadWaiter() = default;

bool CThreadWaiter::WaitUntil(Clock::time_point end)
{
    const std::shared_ptr<CThreadQueue> pQueue = CThreadQueue::Current();
    {
        std::lock_guard lock(m_lock);
        m_pQueue = pQueue;
    }
    return pQueue->RunUntilTime(end, &m_bStopped);
}

void CThreadWaiter::Stop()
{
    m_bStopped.store(true);
    std::shared_ptr<CThreadQueue> pQueue;
    {
        std::lock_guard lock(m_lock);
        pQueue = m_pQueue;
    }
    if (pQueue)
    {
        pQueue->Wake();
    }
}
