#include "StopSignals.h"

int ExitCodeForSignal(EStopSignal signal)
{
    // The POSIX numbers of SIGHUP, SIGINT and SIGTERM (the same on every POSIX system; Windows
    // has no SIGHUP to name). Both editions end with these codes, so that scripts read them alike.
    constexpr int kHangUp = 1;
    constexpr int kInterrupt = 2;
    constexpr int kTerminate = 15;
    constexpr int kEndedBySignal = 128; // shells report a program ended by signal n as 128 + n
    switch (signal)
    {
    case EStopSignal::Interrupt:
        return kEndedBySignal + kInterrupt;
    case EStopSignal::Terminate:
        return kEndedBySignal + kTerminate;
    case EStopSignal::HangUp:
        break;
    }
    return kEndedBySignal + kHangUp;
}
