#include "ThreadQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
// At the end of its thread, before the thread_locals the thread made earlier are torn down, takes
// small blocks of memory and fills them with zeros, as another thread's allocations would on a
// busy machine. A runtime that has freed the storage of those thread_locals by then hands it out
// here.
class CFreedMemoryTaker
{
public:
    ~CFreedMemoryTaker()
    {
        std::size_t nBlock = 0;
        for (void*& pBlock : s_blocks)
        {
            const std::size_t nSize = 8 + 8 * (nBlock++ % 8); // 8 to 64 bytes
            pBlock = std::malloc(nSize);
            if (pBlock != nullptr)
            {
                std::memset(pBlock, 0, nSize);
            }
        }
    }
    // Makes the calling thread's taker, whose end comes before that of every thread_local made
    // before it.
    void Arm() { m_bArmed = true; }

    // Given back once the thread has ended.
    static void GiveBack()
    {
        for (void*& pBlock : s_blocks)
        {
            std::free(pBlock);
            pBlock = nullptr;
        }
    }

private:
    static std::array<void*, 512> s_blocks;
    volatile bool m_bArmed = false;
};

std::array<void*, 512> CFreedMemoryTaker::s_blocks{};
thread_local CFreedMemoryTaker t_taker;
} // namespace

// A thread's queue is let go when the thread ends, whatever the thread's other end-of-thread work
// does with freed memory. Kept in a thread_local of the Windows edition's runtime, it was not: that
// runtime frees a thread_local's storage before its destructor runs, so the queue's pointer was
// read back from memory that others may have been handed (a load's worker crashed as it ended,
// and the program never exited).
TEST(ThreadQueue, AThreadsQueueIsLetGoWhenTheThreadEnds)
{
    std::weak_ptr<CThreadQueue> pQueue;
    std::thread worker([&] {
        pQueue = CThreadQueue::Current();
        EXPECT_EQ(CThreadQueue::Current(), pQueue.lock()) << "not the thread's own queue";
        t_taker.Arm();
    });
    worker.join();
    CFreedMemoryTaker::GiveBack();
    EXPECT_TRUE(pQueue.expired()) << "the ended thread's queue is still there";
}
