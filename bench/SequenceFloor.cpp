// The protocol's floor for bench/run.sh: the fixed waits of an update against a default
// simulated receiver (57600 baud, found on the fifth probe), worked out on the virtual clock,
// plus per chunk of the shipped image the line time of 50 bytes at 19200 baud and the 20 ms
// pause. Prints both, in milliseconds.

#include "BuildInfo.h"
#include "LoadState.h"
#include "LoaderQM300.h"
#include "ResourceTable.h"
#include "SimHarness.h"

#include <cstdio>

namespace
{
class CSummingClock : public cWaitClock
{
public:
    explicit CSummingClock(cWaitClock& next)
        : m_next(next)
    {
    }
    void Wait(unsigned nMs) override
    {
        nTotalMs += nMs;
        m_next.Wait(nMs);
    }
    unsigned long long nTotalMs = 0;

private:
    cWaitClock& m_next;
};
} // namespace

int main()
{
    // One record and the end record: a single tail, no chunk pauses to subtract.
    static const std::string kTinyImage = ":0400000001020304F2\r\n:00000001FF\r\n";
    CSimHarness harness(tsim::SSimOptions{});
    CLoadState state;
    state.SetPort(harness.ComPort());
    CSummingClock clock(harness);
    {
        CLoaderQM300 loader(state);
        harness.Attach(loader);
        loader.SetWaitClock(&clock);
        loader.SetImage(reinterpret_cast<const unsigned char*>(kTinyImage.data()),
                        static_cast<std::uint32_t>(kTinyImage.size()));
        loader.Load();
    }
    if (state.GetStatus() != STATUS_UPDATE_COMPLETE)
    {
        std::fprintf(stderr, "the virtual update did not complete (status %d)\n",
                     static_cast<int>(state.GetStatus()));
        return 1;
    }
    SResource image;
    FindResource(BuildInfo::kImageResourceType, BuildInfo::kImageResourceId, image);
    const double dByteMs = 10.0 * 1000.0 / 19200.0;
    const unsigned long long nChunks = image.nSize / 50;
    const double dFloorMs = static_cast<double>(clock.nTotalMs) +
                            static_cast<double>(nChunks) * (50.0 * dByteMs + 20.0) +
                            static_cast<double>(image.nSize % 50) * dByteMs;
    std::printf("fixed_waits_ms %llu\nchunks %llu\nfloor_ms %.1f\n", clock.nTotalMs, nChunks,
                dFloorMs);
    return 0;
}
