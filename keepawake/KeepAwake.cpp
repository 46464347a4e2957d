#include "KeepAwake.h"

#include <atomic>
#include <mutex>

namespace
{
// Holds are taken and released one at a time, so that the process's first hold and its last
// release reach the platform in order; the count itself is read without waiting for that.
std::mutex g_lock;
std::atomic<int> g_nHolds{0};
} // namespace

CKeepAwake::CKeepAwake()
{
    std::lock_guard guard(g_lock);
    HoldPlatform(g_nHolds.fetch_add(1) == 0);
}

CKeepAwake::~CKeepAwake()
{
    std::lock_guard guard(g_lock);
    ReleasePlatform(g_nHolds.fetch_sub(1) == 1);
}

bool CKeepAwake::IsHeld()
{
    return g_nHolds.load() > 0;
}

void CKeepAwake::Around(const std::function<void()>& fnLoad)
{
    const CKeepAwake hold;
    fnLoad();
}
