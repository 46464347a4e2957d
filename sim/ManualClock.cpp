/*
 * Raises the stored time to nMs; an equal or lower value changes nothing.
 */
#include "ManualClock.h"

namespace tsim
{

void CManualClock::SetMs(std::uint64_t nMs)
{
    if (nMs > m_nNowMs)
    {
        m_nNowMs = nMs;
    }
}

} // namespace tsim
