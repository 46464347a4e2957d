#include "ThreadQueue.h"

std::shared_ptr<CThreadQueue> CThreadQueue::Current()
{
    thread_local std::shared_ptr<CThreadQueue> pQueue = std::make_shared<CThreadQueue>();
    return pQueue;
}

void CThreadQueue::Post(std::function<void()> fnCall)
{
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(fnCall));
    }
    m_wake.notify_one();
}

void CThreadQueue::RunUntil(const bool& bDone)
{
    std::unique_lock lock(m_lock);
    for (;;)
    {
        if (bDone)
        {
            return;
        }
        if (m_calls.empty())
        {
            m_wake.wait(lock);
            continue;
        }
        std::function<void()> fnCall = std::move(m_calls.front());
        m_calls.pop_front();
        // A posted call may post again or take long; never hold the lock while it runs.
        lock.unlock();
        fnCall();
        lock.lock();
    }
}

void CThreadQueue::Signal(bool& bDone)
{
    {
        std::lock_guard lock(m_lock);
        bDone = true;
    }
    m_wake.notify_all();
}
