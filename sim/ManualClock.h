#pragma once

#include "Clock.h"

namespace tsim
{

// Simulated time that moves only when told to. It never goes backwards: setting an earlier time
// is ignored.
//
// Threading: the thread that drives the simulator in manual mode.
class CManualClock : public CClock
{
public:
    std::uint64_t NowMs() const override { return m_nNowMs; }
    void SetMs(std::uint64_t nMs);

private:
    std::uint64_t m_nNowMs = 0;
};

} // namespace tsim
