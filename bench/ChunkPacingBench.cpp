// What one chunk of an image stream costs beyond the protocol: a 50-byte write at 19200 baud
// (its line time, 26.04 ms) plus the 20 ms pause, the way the loader paces them (the pause ends
// one deadline after the line time), repeated over a pseudo-terminal whose other side is drained
// by a reader thread. Prints the mean and the 99th percentile overshoot per chunk, and the
// process's CPU time per chunk.

#include "ProcessSettings.h"
#include "SerialLink.h"
#include "ThreadWaiter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    const int nChunks = argc > 1 ? std::atoi(argv[1]) : 400;
    // As the front ends do.
    UsePreciseSleeps();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    {
        std::perror("pseudo-terminal");
        return 1;
    }
    std::atomic<bool> bStop{false};
    std::thread reader([&] {
        char buffer[4096];
        while (!bStop.load())
        {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0 && read(master, buffer, sizeof buffer) < 0)
            {
                break;
            }
        }
    });

    CSerialLink link;
    link.SetDevicePath(ptsname(master));
    if (!link.Open(0, 19200))
    {
        std::fprintf(stderr, "cannot open %s\n", ptsname(master));
        return 1;
    }
    unsigned char chunk[50] = {};
    std::vector<double> overshoot;
    const double dIdealMs = 50.0 * 10.0 * 1000.0 / 19200.0 + 20.0;
    CThreadWaiter waiter;
    const double dCpuStart = CpuSeconds();
    for (int i = 0; i < nChunks; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        link.WriteBytes(chunk, sizeof chunk);
        waiter.WaitUntil(std::max(std::chrono::steady_clock::now(), link.GetLineFreeAt()) +
                         std::chrono::milliseconds(20));
        overshoot.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() -
            dIdealMs);
    }
    const double dCpu = CpuSeconds() - dCpuStart;
    link.Close();
    bStop = true;
    reader.join();
    close(master);

    std::sort(overshoot.begin(), overshoot.end());
    double dSum = 0;
    for (double d : overshoot)
    {
        dSum += d;
    }
    std::printf("Chunk pacing over %d chunks (50 bytes at 19200 + 20 ms): overshoot mean %.3f ms, "
                "p99 %.3f ms; CPU %.1f us per chunk\n",
                nChunks, dSum / nChunks, overshoot[static_cast<std::size_t>(nChunks) * 99 / 100],
                dCpu * 1e6 / nChunks);
    return 0;
}
