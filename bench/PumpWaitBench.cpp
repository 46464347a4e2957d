// How late PumpWait(20) returns: the chunk pause of every 50 bytes of an image. Prints the
// median and the 99th percentile of the overshoot over 500 waits.

#include "PumpWait.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    constexpr int kWaits = 500;
    std::vector<double> overshoot;
    overshoot.reserve(kWaits);
    for (int i = 0; i < kWaits; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        PumpWait(20);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        overshoot.push_back(ms - 20.0);
    }
    std::sort(overshoot.begin(), overshoot.end());
    std::printf("PumpWait(20) overshoot over %d waits: median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                kWaits, overshoot[kWaits / 2], overshoot[kWaits * 99 / 100], overshoot.back());
    return 0;
}
