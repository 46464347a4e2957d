/*
 * Subtracts the construction time from the steady clock and drops fractions, so 1.9 ms reads as 1.
 */
#include "MonotonicClock.h"

namespace tsim
{

std::uint64_t CMonotonicClock::NowMs() const
{
    const auto elapsed = std::chrono::steady_clock::now() - m_start;
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace tsim
