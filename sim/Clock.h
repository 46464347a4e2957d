#pragma once

#include <cstdint>

namespace tsim
{

// The simulator's sense of time, in milliseconds since it started. Real-time runs read a
// monotonic clock; manual runs read a clock that only a test moves, so that every effect happens
// at a simulated instant and a run repeats exactly. All receiver and device logic sees time only
// through this interface.
//
// Threading: called from the thread that drives the simulator.
class CClock
{
public:
    virtual ~CClock() = default;
    virtual std::uint64_t NowMs() const = 0;
};

} // namespace tsim
