#include "PumpWaiter.h"

#include "ThreadQueue.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
} // namespace

// The thread that ends the waits: each wait hands it its end time and its flag; it sleeps until
// the earliest end, then signals that wait. It keeps a list rather than one request because a
// call run during a wait may wait itself.
class CPumpWaiter::CSleeper
{
public:
    CSleeper()
        : m_thread([this] { Run(); })
    {
    }
    ~CSleeper()
    {
        {
            std::lock_guard lock(m_lock);
            m_bQuit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    CSleeper(const CSleeper&) = delete;
    CSleeper& operator=(const CSleeper&) = delete;

    // Signals bSignalled through the queue at the end time.
    void Start(Clock::time_point end, CThreadQueue& queue, bool& bSignalled)
    {
        {
            std::lock_guard lock(m_lock);
            m_pending.emplace(end, SRequest{&queue, &bSignalled});
        }
        m_wake.notify_one();
    }

    // Forgets a wait that ended early. Once this returns, its flag is never touched again.
    void Cancel(const bool& bSignalled)
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        {
            if (it->second.pbSignalled == &bSignalled)
            {
                m_pending.erase(it);
                return;
            }
        }
    }

private:
    struct SRequest
    {
        CThreadQueue* pQueue;
        bool* pbSignalled;
    };

    void Run()
    {
        std::unique_lock lock(m_lock);
        while (!m_bQuit)
        {
            if (m_pending.empty())
            {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_pending.begin();
            if (Clock::now() < first->first)
            {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            // Signalled under the lock, so that Cancel cannot return while a signal to the flag
            // is still on its way.
            first->second.pQueue->Signal(*first->second.pbSignalled);
            m_pending.erase(first);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, SRequest> m_pending; // guarded by m_lock
    bool m_bQuit = false;                                 // guarded by m_lock
    std::thread m_thread; // last: starts once the members above exist
};

CPumpWaiter::CPumpWaiter() = default;

CPumpWaiter::~CPumpWaiter() = default;

bool CPumpWaiter::Wait(unsigned nMilliseconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(nMilliseconds);
    const std::shared_ptr<CThreadQueue> pQueue = CThreadQueue::Current();
    {
        std::lock_guard lock(m_lock);
        m_pQueue = pQueue;
    }
    if (!m_pSleeper && !m_bNoSleeper)
    {
        try
        {
            m_pSleeper = std::make_unique<CSleeper>();
        }
        catch (const std::system_error&)
        {
            m_bNoSleeper = true;
        }
    }
    if (!m_pSleeper)
    {
        // No thread to be had: block on this thread's queue until the end. Posted calls still run.
        return pQueue->RunUntilTime(end, &m_bStopped);
    }
    bool bSignalled = false;
    m_pSleeper->Start(end, *pQueue, bSignalled);
    pQueue->RunUntil(bSignalled, &m_bStopped);
    m_pSleeper->Cancel(bSignalled);
    return !m_bStopped.load();
}

void CPumpWaiter::Stop()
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
