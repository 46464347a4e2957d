#include "PumpWait.h"

#include "ThreadQueue.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace
{
// What the sleeper thread reads: lives in the caller's frame, which does not return before the
// sleeper has signalled and ended.
struct SSleeperArgs
{
    unsigned nMilliseconds;
    CThreadQueue* pQueue;
    bool* pbSignalled;
};

void Sleeper(SSleeperArgs args)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(args.nMilliseconds));
    args.pQueue->Signal(*args.pbSignalled);
}
} // namespace

void PumpWait(unsigned nMilliseconds)
{
    const std::shared_ptr<CThreadQueue> pQueue = CThreadQueue::Current();
    bool bSignalled = false;
    std::thread sleeper;
    try
    {
        sleeper = std::thread(Sleeper, SSleeperArgs{nMilliseconds, pQueue.get(), &bSignalled});
    }
    catch (const std::system_error&)
    {
        // No thread to be had: wait on this thread instead. Posted calls then wait until the end.
        std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
        bSignalled = true;
    }
    pQueue->RunUntil(bSignalled);
    if (sleeper.joinable())
    {
        sleeper.join();
    }
}
