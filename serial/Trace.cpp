/*
 * Turns movements of line-error counters into flags, flags into short text, and text into trace
 * lines passed to one replaceable sink. TraceLineErrors joins BuildLineErrorText to TraceLine,
 * which formats on its own stack and calls the function held in g_pSink. That atomic pointer is
 * the only state that changes after start; it is never null, because SetTraceSink swaps the
 * default in for nullptr.
 */
#include "Trace.h"

#include "TraceOutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void DefaultSink(const char* pszLine)
{
    // Read once: the environment does not change under a running tool, and getenv is not safe
    // against a concurrent setenv.
    static const bool bEnabled = [] {
        const char* pszValue = std::getenv("TARVOLD_TRACE");
        return pszValue != nullptr && std::strcmp(pszValue, "1") == 0;
    }();
    SendTraceToDebugger(pszLine);
    if (bEnabled)
    {
        std::fputs(pszLine, stderr);
    }
}

std::atomic<TraceSink> g_pSink{&DefaultSink};

struct SFlagName
{
    unsigned nFlag;
    const char* pszName;
};

constexpr SFlagName kFlagNames[] = {
    {kLineErrBreak, " CE_BREAK"},       {kLineErrFrame, " CE_FRAME"},
    {kLineErrIoe, " CE_IOE"},           {kLineErrMode, " CE_MODE"},
    {kLineErrOverrun, " CE_OVERRUN"},   {kLineErrRxOver, " CE_RXOVER"},
    {kLineErrRxParity, " CE_RXPARITY"}, {kLineErrTxFull, " CE_TXFULL"},
};

constexpr std::size_t kMaxFlagText = 31; // a 32-byte buffer with its terminator
} // namespace

unsigned LineErrorFlags(const SLineErrorCounts& before, const SLineErrorCounts& now)
{
    unsigned nFlags = 0;
    // Counters only grow; a reading that went down (driver reset) counts as movement too.
    if (now.nBreak != before.nBreak)
    {
        nFlags |= kLineErrBreak;
    }
    if (now.nFrame != before.nFrame)
    {
        nFlags |= kLineErrFrame;
    }
    if (now.nOverrun != before.nOverrun)
    {
        nFlags |= kLineErrOverrun;
    }
    if (now.nBufferOverrun != before.nBufferOverrun)
    {
        nFlags |= kLineErrRxOver;
    }
    if (now.nParity != before.nParity)
    {
        nFlags |= kLineErrRxParity;
    }
    return nFlags;
}

std::string BuildLineErrorText(unsigned nFlags)
{
    std::string text;
    for (const SFlagName& name : kFlagNames)
    {
        if ((nFlags & name.nFlag) == 0)
        {
            continue;
        }
        // Cannot wrap: text never grows past kMaxFlagText. Flags 0x1B give " CE_BREAK CE_FRAME
        // CE_OVERRUN", 29 characters, so " CE_RXOVER" has room for 2 and adds just " C".
        const std::size_t nRoom = kMaxFlagText - text.size();
        const std::size_t nLength = std::strlen(name.pszName);
        if (nLength > nRoom)
        {
            text.append(name.pszName, nRoom);
            break;
        }
        text += name.pszName;
    }
    return text;
}

void TraceLine(const char* pszFormat, ...)
{
    char line[64];
    va_list args;
    va_start(args, pszFormat);
    // Cuts at 63 characters plus the terminator, and a cut line loses its closing newline. The
    // longest line from TraceLineErrors is 4 + 31 + 2 = 37 characters, so it fits.
    std::vsnprintf(line, sizeof line, pszFormat, args);
    va_end(args);
    g_pSink.load()(line);
}

void TraceLineErrors(unsigned nFlags)
{
    if (nFlags != 0)
    {
        TraceLine("<CE-%s>\n", BuildLineErrorText(nFlags).c_str());
    }
}

TraceSink SetTraceSink(TraceSink pSink)
{
    // One atomic exchange, so a thread tracing meanwhile calls either the old sink or the new one.
    return g_pSink.exchange(pSink != nullptr ? pSink : &DefaultSink);
}
