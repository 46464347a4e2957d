// How often the Windows serial port's event thread wakes up (CCommDev2::GetWakeUps), on the way
// the port waits for bytes (WaitCommEvent on a port with modem lines, reads on one without):
//
//   bench_serial_wakeups idle COMn SECONDS   the port open, nothing arriving
//   bench_serial_wakeups update COMn         one whole update of the embedded image, run by the
//                                            loader as the front ends run it, against tarvold-sim
//
// Prints "name value" lines: the wait the port took, wall and CPU seconds, and wake-ups per second
// over the run and, for an update, over the image, during which the receiver sends nothing.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "CommDev2.h"
#include "LoadState.h"
#include "LoaderQM300.h"
#include "ProcessSettings.h"
#include "SerialLink.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double CpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user) == 0)
    {
        return 0.0;
    }
    auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* NameOf(EReceiveWait wait)
{
    switch (wait)
    {
    case EReceiveWait::CommEvents:
        return "events";
    case EReceiveWait::Reads:
        return "reads";
    case EReceiveWait::Poll:
        return "poll";
    case EReceiveWait::None:
        break;
    }
    return "none";
}

int Idle(int nPort, int nSeconds)
{
    CCommDev2 device;
    if (!device.Open(nPort))
    {
        std::fprintf(stderr, "COM%d: %s\n", nPort, device.GetOpenError().strOsText.c_str());
        return 1;
    }
    const std::uint64_t nBefore = device.GetWakeUps();
    const double dCpuBefore = CpuSeconds();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
    const double dWall = SecondsSince(start);
    std::printf("wait %s\n", NameOf(device.GetReceiveWait()));
    std::printf("idle_seconds %.1f\n", dWall);
    std::printf("idle_cpu_seconds %.3f\n", CpuSeconds() - dCpuBefore);
    std::printf("idle_wakeups_per_second %.2f\n",
                static_cast<double>(device.GetWakeUps() - nBefore) / dWall);
    std::printf("lost %d\n", device.IsLost() ? 1 : 0);
    return 0;
}

int Update(int nPort)
{
    CLoadState state;
    state.SetPort(nPort);
    CLoaderQM300 loader(state);
    const CSerialLink& link = loader.GetLink();
    const Clock::time_point start = Clock::now();
    std::atomic<bool> bDone{false};
    std::thread worker([&loader, &bDone] {
        loader.Load();
        bDone.store(true);
    });

    // The image: from its first byte to its last, the receiver passes the line through and the
    // device says nothing.
    EReceiveWait wait = EReceiveWait::None;
    Clock::time_point imageStart{};
    Clock::time_point imageEnd{};
    std::uint64_t nImageStartWakeUps = 0;
    std::uint64_t nImageEndWakeUps = 0;
    while (!bDone.load())
    {
        if (wait == EReceiveWait::None)
        {
            wait = link.GetReceiveWait();
        }
        const std::uint32_t nTotal = state.GetProgressTotal();
        const std::uint32_t nProgress = state.GetProgress();
        if (nProgress > 0 && imageStart == Clock::time_point{})
        {
            imageStart = Clock::now();
            nImageStartWakeUps = link.GetWakeUps();
        }
        if (nTotal > 0 && nProgress >= nTotal && imageEnd == Clock::time_point{})
        {
            imageEnd = Clock::now();
            nImageEndWakeUps = link.GetWakeUps();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.join();
    const double dWall = SecondsSince(start);
    const double dImage = std::chrono::duration<double>(imageEnd - imageStart).count();
    std::printf("wait %s\n", NameOf(wait));
    std::printf("status %d\n", static_cast<int>(state.GetStatus()));
    std::printf("update_seconds %.1f\n", dWall);
    std::printf("update_cpu_seconds %.2f\n", CpuSeconds());
    std::printf("update_wakeups_per_second %.2f\n", static_cast<double>(link.GetWakeUps()) / dWall);
    std::printf("image_seconds %.1f\n", dImage);
    std::printf("image_wakeups_per_second %.2f\n",
                dImage > 0 ? static_cast<double>(nImageEndWakeUps - nImageStartWakeUps) / dImage
                           : 0.0);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_serial_wakeups idle COMn SECONDS | update COMn\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        return Usage();
    }
    const std::string strMode = argv[1];
    const int nPort = std::atoi(argv[2] + (std::string(argv[2]).rfind("COM", 0) == 0 ? 3 : 0));
    // As the front ends do.
    UsePreciseSleeps();
    if (strMode == "idle" && argc == 4)
    {
        return Idle(nPort, std::atoi(argv[3]));
    }
    if (strMode == "update")
    {
        return Update(nPort);
    }
    return Usage();
}
