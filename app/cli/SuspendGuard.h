#pragma once

#include <functional>
#include <memory>

// Ctrl-Z (job control's suspend) while the device is being written would stop the tool in the
// middle of the image, and the device's loader may give up waiting while it is stopped. The
// guard asks fnHold, on a thread of its own, whether a suspend must be held off now: true, and
// the tool goes on (fnHold has told the user why); false, and the process stops as job control
// expects, until it is continued. A stop from outside (SIGSTOP) cannot be caught by any program.
// Where the system has no such suspend (Windows), the guard does nothing.
//
// Threading: construct and destroy on the main thread, right after CStopSignals and before any
// other thread; fnHold runs on the guard's thread.
class CSuspendGuard
{
public:
    explicit CSuspendGuard(std::function<bool()> fnHold);
    ~CSuspendGuard();
    CSuspendGuard(const CSuspendGuard&) = delete;
    CSuspendGuard& operator=(const CSuspendGuard&) = delete;

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
