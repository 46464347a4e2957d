/*
 * Leaves the whole wait to the standard library's sleep.
 */
#include "PreciseSleep.h"

#include <thread>

void SleepPreciselyUntil(std::chrono::steady_clock::time_point until)
{
    std::this_thread::sleep_until(until);
}
