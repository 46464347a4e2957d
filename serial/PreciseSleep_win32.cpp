/*
 * Hands the remaining time to the native delay function, round after round, until the steady clock
 * has reached the target; without that function the standard sleep does the waiting.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "PreciseSleep.h"

#include <thread>

namespace
{
using FnDelayExecution = LONG(NTAPI*)(BOOLEAN, PLARGE_INTEGER);

FnDelayExecution DelayExecution()
{
    // Looked up once, at the first call; the language makes this initialisation safe between
    // threads.
    static const FnDelayExecution pDelay = [] {
        const HMODULE hNtdll = ::GetModuleHandleA("ntdll.dll");
        return hNtdll == nullptr ? nullptr
                                 : reinterpret_cast<FnDelayExecution>(reinterpret_cast<void (*)()>(
                                       ::GetProcAddress(hNtdll, "NtDelayExecution")));
    }();
    return pDelay;
}
} // namespace

void SleepPreciselyUntil(std::chrono::steady_clock::time_point until)
{
    const FnDelayExecution pDelay = DelayExecution();
    for (;;)
    {
        // Measured afresh each round, so a delay that ends early is followed by one for the rest.
        const auto remaining = until - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero())
        {
            return;
        }
        if (pDelay == nullptr)
        {
            std::this_thread::sleep_until(until);
            return;
        }
        const long long nTicks =
            std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
                remaining)
                .count();
        LARGE_INTEGER delay;
        // Half a millisecond becomes -5000. A remainder below one tick truncates to 0 and is
        // raised to 1.
        delay.QuadPart = -(nTicks > 0 ? nTicks : 1); // relative, in 100 ns
        pDelay(FALSE, &delay);
    }
}
