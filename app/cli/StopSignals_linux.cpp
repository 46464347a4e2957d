// Stop signals on Linux: SIGINT, SIGTERM and SIGHUP, taken by a signal watcher thread.
#include "StopSignals.h"

#include "SignalWatch.h"

#include <csignal>

// The hang-up leaves the switch for the last return, so every path gives a text. The strings are
// literals, and the caller frees nothing.
const char* SignalName(EStopSignal signal)
{
    switch (signal)
    {
    case EStopSignal::Interrupt:
        return "Ctrl-C";
    case EStopSignal::Terminate:
        return "a termination request (SIGTERM)";
    case EStopSignal::HangUp:
        break;
    }
    return "the loss of the terminal (SIGHUP)";
}

struct CStopSignals::SImpl
{
    std::unique_ptr<CSignalWatch> pWatch;
};

CStopSignals::CStopSignals(std::function<void(EStopSignal)> fnOnSignal)
    : m_pImpl(std::make_unique<SImpl>())
{
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes a write fail with EFBIG instead of ending the process
    // wherever every other port is: the record takes the entry off again and the station ends
    // in order, its ports put back; the trace and the output meet the same limit the same way.
    std::signal(SIGXFSZ, SIG_IGN);
    m_pImpl->pWatch =
        std::make_unique<CSignalWatch>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP},
                                       [fnOnSignal = std::move(fnOnSignal)](int nSignal) {
                                           switch (nSignal)
                                           {
                                           case SIGINT:
                                               fnOnSignal(EStopSignal::Interrupt);
                                               break;
                                           case SIGTERM:
                                               fnOnSignal(EStopSignal::Terminate);
                                               break;
                                           case SIGHUP:
                                               fnOnSignal(EStopSignal::HangUp);
                                               break;
                                           default:
                                               break;
                                           }
                                       });
}

// Defined here because SImpl is incomplete in the header, where unique_ptr could not delete it.
CStopSignals::~CStopSignals() = default;

bool CStopSignals::IsWatching() const
{
    // Needs no null check: the constructor either sets pWatch or throws.
    return m_pImpl->pWatch->IsWatching();
}
