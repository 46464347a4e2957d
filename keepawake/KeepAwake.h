#pragma once

#include <functional>

// Keeps the machine up while a load runs: a laptop that suspends, or a PC that restarts for
// updates, in the middle of an image leaves the device half-written. Each running load holds one
// CKeepAwake for its whole length; the holds are counted, so several loads in one process (one
// per port) keep the machine up until the last of them has ended.
//
// Linux: the process's first hold takes a logind inhibitor lock (sleep, shutdown and the lid
// switch; where logind refuses the lid switch, sleep and shutdown) with kReason, which desktops
// show; the last release closes it. Without a system bus or logind (a container, a minimal
// bench) a hold does nothing, silently.
// Windows: each hold tells the system that its thread needs it (SetThreadExecutionState with
// ES_CONTINUOUS | ES_SYSTEM_REQUIRED) until the thread's last hold is released. Windows ties this
// to the thread, so a hold is released on the thread that took it.
//
// Neither making nor releasing a hold throws or fails; at worst the machine is not kept up.
//
// Threading: any thread, each hold released on the thread that took it; IsHeld from any thread.
class CKeepAwake
{
public:
    // The reason the system shows for a machine that will not sleep or shut down, and for a
    // session that will not end.
    static constexpr const char* kReason = "Firmware update in progress: do not switch off";

    CKeepAwake();
    ~CKeepAwake();
    CKeepAwake(const CKeepAwake&) = delete;
    CKeepAwake& operator=(const CKeepAwake&) = delete;

    // Whether any load of this process holds the machine up now.
    static bool IsHeld();
    // Runs fnLoad while holding the machine up, on the calling thread.
    static void Around(const std::function<void()>& fnLoad);

private:
    // The platform's part of a hold taken, or released, on the calling thread; bProcess: it is
    // the process's first hold, or its last release. Called one at a time.
    static void HoldPlatform(bool bProcess);
    static void ReleasePlatform(bool bProcess);
};
