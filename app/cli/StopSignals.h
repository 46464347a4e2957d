#pragma once

#include <functional>
#include <memory>

// The ways a user or the system asks tarvold-cli to stop.
enum class EStopSignal
{
    Interrupt, // Ctrl-C
    Terminate, // a service manager, `timeout`, a CI runner
    HangUp,    // the terminal went away (a closed window, a dropped remote session)
};

// 128 plus the POSIX signal's number, as shells report a program ended by it: 130 for Ctrl-C,
// 143 for a termination request, 129 for a lost terminal, on both systems.
int ExitCodeForSignal(EStopSignal signal);
const char* SignalName(EStopSignal signal);

// Hands the process's stop signals to a callback that runs on a thread of its own, so that it
// may lock, wake other threads and write output like any other code. Made first thing in main,
// before any other thread, so that no thread takes a stop signal the default way. A broken pipe
// on standard output does not kill the process either: an update is never cut short for want of
// a reader of its progress. Nor does a file-size limit: the write that meets it fails instead.
//
// Threading: construct and destroy on the main thread; the callback runs on the watcher thread.
class CStopSignals
{
public:
    explicit CStopSignals(std::function<void(EStopSignal)> fnOnSignal);
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // False when the watcher could not be set up (the signals then keep their default action).
    bool IsWatching() const;

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
