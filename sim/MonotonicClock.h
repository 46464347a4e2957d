#pragma once

#include "Clock.h"

#include <chrono>

namespace tsim
{

// Milliseconds of the steady clock since construction.
//
// Threading: any thread.
class CMonotonicClock : public CClock
{
public:
    CMonotonicClock()
        : m_start(std::chrono::steady_clock::now())
    {
    }
    std::uint64_t NowMs() const override;

private:
    std::chrono::steady_clock::time_point m_start;
};

} // namespace tsim
