// The waits of a thread on Windows: the waiting thread blocks in MsgWaitForMultipleObjectsEx on a
// waitable timer (the end of the wait), on an event (a call posted to its CThreadQueue, a stop)
// and on its own message queue together, and dispatches the messages that arrive meanwhile, so
// that any window the waiting thread owns stays alive (a load's worker owns none: its message
// boxes are the window thread's, see PumpWait.h). No thread is needed to end a wait: the timer
// does it, and the waiter owns it with a plain lifetime.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "ThreadWaiter.h"

#include "PreciseSleep.h"
#include "ThreadQueue.h"

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

// Windows 10 1803 and later: a timer that is not rounded to the system's timer tick. Older
// systems (and wine) refuse the flag; the timer then keeps the tick, made 1 ms for the length of
// a load by the front ends (UsePreciseSleeps).
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

constexpr DWORD kTimerAccess = TIMER_ALL_ACCESS;
// The last part of a wait is slept precisely rather than waited for on the timer, whose end
// comes on a whole millisecond under wine (and on the timer tick on Windows before 1803). Calls
// posted in it run once it is over.
constexpr auto kPreciseTail = std::chrono::microseconds(1500);
} // namespace

// The objects a wait blocks on: the timer that marks its end, and the event that posts, signals
// and Stop set. Owned by the waiter; nothing runs on a thread of its own.
class CThreadWaiter::CSleeper
{
public:
    CSleeper()
    {
        m_hTimer = ::CreateWaitableTimerExW(nullptr, nullptr,
                                            CREATE_WAITABLE_TIMER_MANUAL_RESET |
                                                CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                            kTimerAccess);
        if (m_hTimer == nullptr)
        {
            m_hTimer = ::CreateWaitableTimerExW(nullptr, nullptr,
                                                CREATE_WAITABLE_TIMER_MANUAL_RESET, kTimerAccess);
        }
        m_hEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ~CSleeper()
    {
        for (HANDLE h : {m_hTimer, m_hEvent})
        {
            if (h != nullptr)
            {
                ::CloseHandle(h);
            }
        }
    }
    CSleeper(const CSleeper&) = delete;
    CSleeper& operator=(const CSleeper&) = delete;

    bool IsOk() const { return m_hTimer != nullptr && m_hEvent != nullptr; }
    HANDLE Event() const { return m_hEvent; }

    // Makes the timer fire at the end time (a nested wait may have moved it). False when the
    // timer cannot be set.
    bool Arm(Clock::time_point end)
    {
        if (m_bArmed && m_armedEnd == end)
        {
            return true;
        }
        const auto remaining = end - Clock::now();
        // Relative due times are negative, in 100 ns units; zero would mean "absolute 1601".
        const long long nTicks =
            std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
                remaining)
                .count();
        LARGE_INTEGER due;
        due.QuadPart = -(nTicks > 0 ? nTicks : 1);
        m_bArmed = ::SetWaitableTimer(m_hTimer, &due, 0, nullptr, nullptr, FALSE) != 0;
        m_armedEnd = end;
        return m_bArmed;
    }

    // Blocks until the timer fires, the event is set, or a message arrives for this thread
    // (bMessages). Returns false when the wait itself failed.
    bool Block(bool bMessages)
    {
        const HANDLE handles[2] = {m_hTimer, m_hEvent};
        const DWORD nResult = ::MsgWaitForMultipleObjectsEx(
            2, handles, INFINITE, bMessages ? QS_ALLINPUT : 0, MWMO_INPUTAVAILABLE);
        return nResult != WAIT_FAILED;
    }

private:
    HANDLE m_hTimer = nullptr;
    HANDLE m_hEvent = nullptr;
    bool m_bArmed = false;
    Clock::time_point m_armedEnd;
};

namespace
{
// Dispatches every message waiting for this thread. WM_QUIT is not taken as a message to run:
// it is kept, for the wait to post it again when it ends, so that the thread's own message loop
// still sees it (a wait must not swallow a quit).
void DispatchWaiting(bool& bQuit, int& nQuitCode)
{
    MSG msg;
    while (!bQuit && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0)
    {
        if (msg.message == WM_QUIT)
        {
            bQuit = true;
            nQuitCode = static_cast<int>(msg.wParam);
            break;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}
} // namespace

CThreadWaiter::CThreadWaiter() = default;

CThreadWaiter::~CThreadWaiter() = default;

bool CThreadWaiter::WaitUntil(Clock::time_point end)
{
    const std::shared_ptr<CThreadQueue> pQueue = CThreadQueue::Current();
    {
        std::lock_guard lock(m_lock);
        m_pQueue = pQueue;
    }
    if (!m_pSleeper && !m_bNoSleeper)
    {
        m_pSleeper = std::make_unique<CSleeper>();
        if (!m_pSleeper->IsOk())
        {
            m_pSleeper.reset();
            m_bNoSleeper = true;
        }
    }
    if (!m_pSleeper)
    {
        // No timer or event to be had: block on this thread's queue until the end. Posted calls
        // still run; window messages wait for the end of the wait.
        return pQueue->RunUntilTime(end, &m_bStopped);
    }

    CSleeper& sleeper = *m_pSleeper;
    const HANDLE hEvent = sleeper.Event();
    std::function<void()> fnPrevious = pQueue->SwapWaker([hEvent] { ::SetEvent(hEvent); });
    bool bQuit = false;
    int nQuitCode = 0;
    bool bBroken = false;
    for (;;)
    {
        pQueue->RunPosted();
        DispatchWaiting(bQuit, nQuitCode);
        const Clock::time_point now = Clock::now();
        if (m_bStopped.load() || now >= end)
        {
            break;
        }
        if (end - now <= kPreciseTail)
        {
            SleepPreciselyUntil(end);
            continue;
        }
        if (!sleeper.Arm(end - kPreciseTail) || !sleeper.Block(!bQuit))
        {
            bBroken = true;
            break;
        }
    }
    pQueue->SwapWaker(std::move(fnPrevious));
    if (bBroken)
    {
        // The timer or the wait stopped working; the wait still lasts its time, posted calls
        // running.
        pQueue->RunUntilTime(end, &m_bStopped);
    }
    if (bQuit)
    {
        ::PostQuitMessage(nQuitCode);
    }
    return !m_bStopped.load();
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
        pQueue->Wake(); // sets the waiting thread's event through its waker
    }
}
