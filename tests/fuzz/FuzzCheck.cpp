/*
 * Reports a broken invariant on stderr, then aborts so the fuzzer sees a crash.
 */
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

void FuzzCheck(bool bHolds, const char* pszWhat)
{
    if (!bHolds)
    {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", pszWhat);
        std::abort();
    }
}
