#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "TraceOutput.h"

void SendTraceToDebugger(const char* pszLine)
{
    // Costs next to nothing while no debugger or viewer listens.
    ::OutputDebugStringA(pszLine);
}
