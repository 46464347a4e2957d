// Throughput of the sentence dispatcher on a receiver's busy output: position sentences,
// replies for both parsers and some noise.

#include "JINmeaStringParser.h"
#include "JShowNmeaStringParser.h"
#include "LoadState.h"
#include "NmeaDispatcher.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// The space after \x80 ends the hex escape; a hex digit there would be read as part of it.
const std::string kStream =
    "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*4F\r\n"
    "$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*6A\r\n"
    "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n"
    "$>JI,1234567,1,3,15052026,01/01/3000,01/01/3000,6.3,SIM*2C\r\n"
    "$>JSHOW,THISPORT,PORTA*3F\r\n"
    "\x13\x80 noise $$ ,,,**\r\n";

void FeedBusyStream(benchmark::State& state)
{
    // Declared before the parsers and dispatcher that are given its address or theirs, so it is
    // destroyed after them.
    CLoadState loadState;
    CJINmeaStringParser info;
    CJShowNmeaStringParser show;
    info.SetState(&loadState);
    show.SetState(&loadState);
    CNmeaDispatcher dispatcher;
    dispatcher.Register(&info);
    dispatcher.Register(&show);
    // Setup stays outside the timed loop, so parsers and dispatcher carry their state from one
    // pass to the next.
    for (auto _ : state)
    {
        for (char c : kStream)
        {
            // Where char is signed, 0x80 would otherwise be passed as -128.
            dispatcher.FeedByte(static_cast<unsigned char>(c));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kStream.size()));
}
BENCHMARK(FeedBusyStream);
} // namespace

BENCHMARK_MAIN();
