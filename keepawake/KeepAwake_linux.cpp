// The machine kept up on Linux: a logind inhibitor lock, asked for over the system bus with sd-bus
// (libsystemd). logind holds the lock for as long as the file descriptor it hands back is open.
#include "KeepAwake.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace
{
// What to hold off, most first: where logind refuses the lid switch (polkit allows it only to
// the active local session, while a bench may run from ssh), sleep and shutdown still count.
constexpr const char* kWhat[] = {"sleep:shutdown:handle-lid-switch", "sleep:shutdown"};
constexpr const char* kWho = "Tarvold";
// logind answers at once; a system bus that hangs must not hold up a load for long.
constexpr std::uint64_t kCallTimeoutUs = 3'000'000;

int g_nLockFd = -1; // the process's lock; its holds are taken and released one at a time

bool IsRefusal(const sd_bus_error& error)
{
    return sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED) != 0 ||
           sd_bus_error_has_name(&error, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED) != 0;
}

// One Inhibit call: the lock's descriptor (ours, close-on-exec), or -1. *pbRefused: logind
// answered and refused this set.
int Inhibit(sd_bus* pBus, const char* pszWhat, bool* pbRefused)
{
    *pbRefused = false;
    sd_bus_message* pCall = nullptr;
    sd_bus_message* pReply = nullptr;
    // Zeroed as the library's empty error is; its macro is a C compound literal.
    sd_bus_error error{};
    int nFd = -1;
    if (sd_bus_message_new_method_call(pBus, &pCall, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "Inhibit") >= 0 &&
        sd_bus_message_append(pCall, "ssss", pszWhat, kWho, CKeepAwake::kReason, "block") >= 0)
    {
        if (sd_bus_call(pBus, pCall, kCallTimeoutUs, &error, &pReply) >= 0)
        {
            int nReceived = -1;
            // The descriptor belongs to the reply; the lock lives in a copy of it.
            if (sd_bus_message_read(pReply, "h", &nReceived) >= 0)
            {
                nFd = fcntl(nReceived, F_DUPFD_CLOEXEC, 3);
            }
        }
        else
        {
            *pbRefused = IsRefusal(error);
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(pReply);
    sd_bus_message_unref(pCall);
    return nFd;
}
} // namespace

// The lock is the process's: only its first hold asks for it, and only its last release closes
// it.
void CKeepAwake::HoldPlatform(bool bProcess)
{
    if (!bProcess)
    {
        return;
    }
    sd_bus* pBus = nullptr;
    // Without a system bus there is no logind to ask: the load goes on all the same.
    if (sd_bus_open_system(&pBus) < 0)
    {
        return;
    }
    for (const char* pszWhat : kWhat)
    {
        bool bRefused = false;
        g_nLockFd = Inhibit(pBus, pszWhat, &bRefused);
        if (g_nLockFd >= 0 || !bRefused)
        {
            break; // held, or no logind on this bus
        }
    }
    sd_bus_flush_close_unref(pBus);
}

void CKeepAwake::ReleasePlatform(bool bProcess)
{
    if (bProcess && g_nLockFd >= 0)
    {
        close(g_nLockFd);
        g_nLockFd = -1;
    }
}
