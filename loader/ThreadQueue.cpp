#include "ThreadQueue.h"

void CThreadQueue::Post(std::function<void()> fnCall)
{
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(std::move(fnCall));
        WakeOwner();
    }
    m_wake.notify_one();
}

template <typename TDone, typename TSleep>
void CThreadQueue::Serve(TDone fnDone, TSleep fnSleep)
{
    std::unique_lock lock(m_lock);
    for (;;)
    {
        // Tested before each call, so once the wait is over, calls still queued stay there for the
        // next one.
        if (fnDone())
        {
            return;
        }
        if (m_calls.empty())
        {
            // The condition variable gives up the lock while it sleeps; an early wake-up just goes
            // round the loop again.
            fnSleep(lock);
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

void CThreadQueue::RunUntil(const bool& bDone, const std::atomic<bool>* pbStop)
{
    Serve([&] { return bDone || (pbStop != nullptr && pbStop->load()); },
          [this](std::unique_lock<std::mutex>& lock) { m_wake.wait(lock); });
}

bool CThreadQueue::RunUntilTime(std::chrono::steady_clock::time_point end,
                                const std::atomic<bool>* pbStop)
{
    Serve(
        [&] {
            return std::chrono::steady_clock::now() >= end || (pbStop != nullptr && pbStop->load());
        },
        [&](std::unique_lock<std::mutex>& lock) { m_wake.wait_until(lock, end); });
    // A stop wins even when the end time has also been reached.
    return pbStop == nullptr || !pbStop->load();
}

void CThreadQueue::Signal(bool& bDone)
{
    {
        std::lock_guard lock(m_lock);
        // A plain bool is enough because Serve reads it under this same lock.
        bDone = true;
        WakeOwner();
    }
    m_wake.notify_all();
}

void CThreadQueue::Wake()
{
    {
        // Taking the lock orders the caller's stop flag before the owner's next look at it.
        std::lock_guard lock(m_lock);
        WakeOwner();
    }
    m_wake.notify_all();
}

std::function<void()> CThreadQueue::SwapWaker(std::function<void()> fnWaker)
{
    std::lock_guard lock(m_lock);
    std::swap(m_fnWaker, fnWaker);
    return fnWaker;
}

void CThreadQueue::RunPosted()
{
    // Done means empty here, so the sleep function is never reached.
    Serve([this] { return m_calls.empty(); }, [](std::unique_lock<std::mutex>&) {});
}

void CThreadQueue::WakeOwner()
{
    if (m_fnWaker)
    {
        m_fnWaker();
    }
}
