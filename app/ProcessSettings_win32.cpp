// The timer of Windows ticks every 15.6 ms by default: every wait of the load (its 20 ms pauses,
// the line time of each chunk) would end on the next tick, and an update would take about 30 %
// longer. A 1 ms tick is asked for from the start of the program to its end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <mmsystem.h>

#include "ProcessSettings.h"

#include <cstdlib>

namespace
{
constexpr UINT kPeriodMs = 1;

void EndFinePeriod()
{
    ::timeEndPeriod(kPeriodMs);
}
} // namespace

void UsePreciseSleeps()
{
    static bool bDone = false;
    if (bDone)
    {
        return;
    }
    // A failure only costs precision.
    if (::timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR)
    {
        bDone = true;
        // Windows ends the request with the process anyway; this keeps begin and end in pairs.
        std::atexit(&EndFinePeriod);
    }
}
