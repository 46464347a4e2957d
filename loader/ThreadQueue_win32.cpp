// The thread's queue on Windows: in a fiber-local slot, whose callback Windows runs as the thread
// ends, with the pointer it holds.
//
// Not in a thread_local: the mingw-w64 runtime keeps a thread_local in emulated TLS, and at the
// end of a thread it frees that storage before it runs the thread_local's destructor. The
// destructor of a shared_ptr there read freed memory; once another thread had been handed that
// memory (a worker ending while the main thread wrote the result of a lost connection), the load's
// worker crashed as it ended, and the program never ended: Windows' crash report (under wine, its
// debugger) held it, with its result unwritten.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "ThreadQueue.h"

#include <system_error>

namespace
{
using THeld = std::shared_ptr<CThreadQueue>;

void WINAPI LetGoOfQueue(void* pData)
{
    delete static_cast<THeld*>(pData);
}

DWORD QueueSlot()
{
    static const DWORD nSlot = ::FlsAlloc(&LetGoOfQueue);
    return nSlot;
}
} // namespace

std::shared_ptr<CThreadQueue> CThreadQueue::Current()
{
    const DWORD nSlot = QueueSlot();
    if (nSlot == FLS_OUT_OF_INDEXES)
    {
        throw std::system_error(static_cast<int>(ERROR_NO_SYSTEM_RESOURCES), std::system_category(),
                                "no fiber-local slot for the threads' call queues (the process "
                                "has used them all)");
    }
    if (auto* pHeld = static_cast<THeld*>(::FlsGetValue(nSlot)); pHeld != nullptr)
    {
        return *pHeld;
    }
    auto* pHeld = new THeld(std::make_shared<CThreadQueue>());
    if (::FlsSetValue(nSlot, pHeld) == 0)
    {
        const DWORD nError = ::GetLastError();
        delete pHeld;
        throw std::system_error(static_cast<int>(nError), std::system_category(),
                                "cannot keep this thread's call queue in its fiber-local slot");
    }
    return *pHeld;
}
