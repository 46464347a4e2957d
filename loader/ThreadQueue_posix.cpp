// The thread's queue on Linux: a thread_local, whose destructor the C library runs at the thread's
// end while its storage is still there.
#include "ThreadQueue.h"

std::shared_ptr<CThreadQueue> CThreadQueue::Current()
{
    thread_local std::shared_ptr<CThreadQueue> pQueue = std::make_shared<CThreadQueue>();
    return pQueue;
}
