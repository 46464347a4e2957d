// The machine kept up on Windows: SetThreadExecutionState. Windows keeps the system from sleeping
// for as long as any thread has said, with ES_CONTINUOUS, that it needs it; the state is the
// thread's, so each thread counts its own holds and clears its state with the last of them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "KeepAwake.h"

namespace
{
thread_local int t_nThreadHolds = 0;
} // namespace

// The state is the thread's: whether a hold is the process's first does not matter here.
void CKeepAwake::HoldPlatform(bool /*bProcess*/)
{
    if (t_nThreadHolds++ == 0)
    {
        ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    }
}

void CKeepAwake::ReleasePlatform(bool /*bProcess*/)
{
    if (--t_nThreadHolds == 0)
    {
        ::SetThreadExecutionState(ES_CONTINUOUS);
    }
}
