#pragma once

#include <chrono>

// Sleeps until a point in time, to a fraction of a millisecond where the system allows it: the
// image is paced by some 16,000 short sleeps, and a sleep rounded up to whole milliseconds (the
// Win32 Sleep, a waitable timer under wine) would add a percent or two to an update. Windows
// only: the native delay (NtDelayExecution) takes 100 ns units, and under wine it is a plain
// select() of the host with microseconds.
//
// Threading: any thread; not interruptible, so callers keep it short (a line time, the last
// millisecond of a longer wait).
void SleepPreciselyUntil(std::chrono::steady_clock::time_point until);
