#pragma once

#include <chrono>

// Sleeps until a point in time, to a fraction of a millisecond where the system allows it: the
// commands go out paced byte by byte by their line time (half a millisecond each at 19200), and a
// sleep rounded up to whole milliseconds (the Win32 Sleep, a waitable timer under wine) would
// double that. On Windows the native delay (NtDelayExecution) takes 100 ns units, and under wine
// it is a plain select() of the host with microseconds; on Linux a plain sleep is that precise
// once the process's timer slack is fine (see app/ProcessSettings.h).
//
// Threading: any thread; not interruptible, so callers keep it short (a line time, the last
// millisecond of a longer wait).
void SleepPreciselyUntil(std::chrono::steady_clock::time_point until);
