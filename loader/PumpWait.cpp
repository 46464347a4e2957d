#include "PumpWait.h"

#include "ThreadQueue.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// The thread that ends the waits of one waiting thread: each wait hands it its end time and its
// event; it sleeps until the earliest end, then signals that wait's event. Made on the thread's
// first wait and kept until the thread ends, because an update is some 16,000 waits and a new
// thread for each costs more than the wait's own work. It keeps a list rather than one request
// because a call run during a wait may wait itself.
class CSleeper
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

    // Signals bSignalled through the queue once nMilliseconds have passed.
    void Start(unsigned nMilliseconds, CThreadQueue& queue, bool& bSignalled)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(nMilliseconds);
        {
            std::lock_guard lock(m_lock);
            m_pending.emplace(end, SRequest{&queue, &bSignalled});
        }
        m_wake.notify_one();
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
            const SRequest request = first->second;
            m_pending.erase(first);
            lock.unlock();
            request.pQueue->Signal(*request.pbSignalled);
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<Clock::time_point, SRequest> m_pending; // guarded by m_lock
    bool m_bQuit = false;                                 // guarded by m_lock
    std::thread m_thread; // last: starts once the members above exist
};

CSleeper* SleeperOfThisThread()
{
    thread_local std::unique_ptr<CSleeper> pSleeper;
    if (!pSleeper)
    {
        try
        {
            pSleeper = std::make_unique<CSleeper>();
        }
        catch (const std::system_error&)
        {
            return nullptr;
        }
    }
    return pSleeper.get();
}
} // namespace

void PumpWait(unsigned nMilliseconds)
{
    const std::shared_ptr<CThreadQueue> pQueue = CThreadQueue::Current();
    bool bSignalled = false;
    if (CSleeper* pSleeper = SleeperOfThisThread())
    {
        pSleeper->Start(nMilliseconds, *pQueue, bSignalled);
    }
    else
    {
        // No thread to be had: wait on this thread instead. Posted calls then wait until the end.
        std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
        bSignalled = true;
    }
    pQueue->RunUntil(bSignalled);
}
