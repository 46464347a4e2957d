#pragma once

#include "Trace.h"

#include <cstdint>

// What <termios.h> cannot say on every system: any baud rate the driver takes, and the driver's
// line-error counters. Kept apart from the rest of the device because the kernel's own termios
// definitions clash with <termios.h>.
//
// Threading: called by the device's owner thread (rates) and by both its threads (counters);
// each call is one or two ioctls on the descriptor and keeps nothing.

// Sets both directions of the line to nRate, leaving every other setting as it is and switching
// off hardware and software flow control. Returns 0, or the OS error number; on failure the line
// keeps its previous settings. A driver that silently substitutes a rate more than a few percent
// away counts as refusing it (EINVAL).
int SetLineRate(int nFd, std::uint32_t nRate);

// The rate the line runs at now (output direction); 0 when it cannot be read.
std::uint32_t GetLineRate(int nFd);

// The driver's running line-error counters; false when the driver keeps none.
bool ReadLineErrorCounts(int nFd, SLineErrorCounts& counts);
