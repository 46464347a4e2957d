#pragma once

// Where the default trace sink sends every line besides standard error: on Windows the debugger's
// output (OutputDebugStringA), which a support technician reads with a debug viewer while the
// tool runs; nothing on POSIX, where standard error with TARVOLD_TRACE=1 is the only place.
//
// Threading: any thread.
void SendTraceToDebugger(const char* pszLine);
