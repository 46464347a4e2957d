#pragma once

#include "WindowsHeaders_win32.h"

// What the Windows serial port's errors mean, and the one call that asks a port how it is.
//
// Threading: any thread.

// Errors after which no call on the port's handle will succeed again: the port itself has gone
// (a USB adapter pulled; which error depends on the driver). ERROR_NOT_READY is what wine makes
// of the EIO of a pulled adapter. ERROR_OPERATION_ABORTED is not among them: it also ends a wait
// that was merely cut short, and only the port (QueryPort) can tell the two apart.
bool IsGoneError(DWORD nError);

// Modem-line calls that a port without modem lines refuses (a pseudo-terminal under wine, some
// drivers).
bool IsNoModemLines(DWORD nError);

// ClearCommError: whether the port still answers, and the error when it does not. Its queues go
// to *pStat and the line-error flags it cleared to *pLineErrors (either may be null); they are
// traced only with a read or a write that failed.
bool QueryPort(HANDLE hPort, DWORD& nError, COMSTAT* pStat = nullptr, DWORD* pLineErrors = nullptr);
