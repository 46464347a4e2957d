#include "ProcessSettings.h"

#include <sys/prctl.h>

void UsePreciseSleeps()
{
    // Threads made afterwards inherit it. A failure only costs precision.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}
