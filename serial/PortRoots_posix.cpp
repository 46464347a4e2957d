// Where the port listing and the adapters' identities look for device nodes and sysfs.
#include "PortScan.h"

#include <mutex>

namespace
{
std::mutex g_rootsLock;
SPortRoots g_roots;              // guarded by g_rootsLock
unsigned g_nRootsGeneration = 0; // guarded by g_rootsLock
} // namespace

void SetPortRoots(const SPortRoots& roots)
{
    std::lock_guard guard(g_rootsLock);
    g_roots = roots;
    ++g_nRootsGeneration;
}

SPortRoots GetPortRoots()
{
    std::lock_guard guard(g_rootsLock);
    return g_roots;
}

unsigned PortRootsGeneration()
{
    std::lock_guard guard(g_rootsLock);
    return g_nRootsGeneration;
}
