#pragma once

#include <cstdint>
#include <string>

#if defined(__GNUC__)
#define TARVOLD_PRINTF_FORMAT(nFormat, nFirst) __attribute__((format(printf, nFormat, nFirst)))
#else
#define TARVOLD_PRINTF_FORMAT(nFormat, nFirst)
#endif

// Trace lines of the serial device: write failures and the line errors seen with them. They are
// for a developer or a support technician, never for the user. By default they go to the
// debugger's output on Windows and nowhere else; with TARVOLD_TRACE=1 in the environment they go
// to standard error as well.
//
// Threading: any thread may trace; the sink is read atomically. SetTraceSink belongs to start-up
// or a test, before ports are opened.

// Line-error flags, with the values the receiver's home platform gives them, so that a trace
// reads the same everywhere.
enum : unsigned
{
    kLineErrRxOver = 0x0001,
    kLineErrOverrun = 0x0002,
    kLineErrRxParity = 0x0004,
    kLineErrFrame = 0x0008,
    kLineErrBreak = 0x0010,
    kLineErrTxFull = 0x0100,
    kLineErrIoe = 0x0400,
    kLineErrMode = 0x8000,
};

// Running totals of the driver's line-error counters.
struct SLineErrorCounts
{
    std::uint32_t nFrame = 0;
    std::uint32_t nOverrun = 0;
    std::uint32_t nParity = 0;
    std::uint32_t nBreak = 0;
    std::uint32_t nBufferOverrun = 0;
};

// The flags for the counters that moved between two readings.
unsigned LineErrorFlags(const SLineErrorCounts& before, const SLineErrorCounts& now);

// The names of the set flags, each after a blank, in a fixed order, cut to 31 characters (a name
// that does not fit is cut there and later ones are left out).
std::string BuildLineErrorText(unsigned nFlags);

// Writes one trace line (formatted into 64 bytes at most) to the sink.
void TraceLine(const char* pszFormat, ...) TARVOLD_PRINTF_FORMAT(1, 2);
// Writes "<CE-...>\n" with the flag text when any flag is set.
void TraceLineErrors(unsigned nFlags);

// Where trace lines go. nullptr restores the default (standard error when TARVOLD_TRACE=1, else
// nowhere). Returns the previous sink.
using TraceSink = void (*)(const char* pszLine);
TraceSink SetTraceSink(TraceSink pSink);
