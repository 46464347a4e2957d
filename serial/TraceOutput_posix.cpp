#include "TraceOutput.h"

void SendTraceToDebugger(const char*)
{
    // POSIX has no debugger output channel; TARVOLD_TRACE=1 sends trace lines to standard error.
}
