/*
 * Stamps effects and log lines from one shared clock and draws the faults' randomness from streams
 * seeded by the run's seed mixed with a different constant each.
 */
#include "World.h"

#include "Sentence.h"

namespace tsim
{

CWorld::CWorld(const CClock& clock, CScheduler& scheduler, SReport& report,
               const SSimOptions& options)
    : m_clock(clock)
    , m_scheduler(scheduler)
    , m_report(report)
    , m_dCorrupt(options.dCorrupt)
    , m_garbage(options.nSeed ^ 0x6761726261676521ULL)
    , m_noise(options.nSeed ^ 0x6e6f697365212121ULL)
    , m_corrupt(options.nSeed ^ 0x636f727275707421ULL)
{
}

void CWorld::After(std::uint64_t nDelayMs, std::function<void()> fnEffect, std::uint64_t nOwner)
{
    m_scheduler.Schedule(Now() + nDelayMs, std::move(fnEffect), nOwner);
}

void CWorld::Log(const std::string& strText)
{
    m_report.events.push_back(SEventRecord{Now(), strText});
    if (m_fnSink)
    {
        m_fnSink(Now(), strText);
    }
}

std::string CWorld::Reply(std::string_view strBody)
{
    std::uint8_t nXor = 0;
    // With the fault off, the test ends before Unit() and nothing is drawn.
    if (m_dCorrupt > 0.0 && m_corrupt.Unit() < m_dCorrupt)
    {
        // Adding 1 keeps a draw of 0 from giving the mask of an uncorrupted reply.
        nXor = std::uint8_t(1 + m_corrupt.Below(255));
    }
    return MakeSentence(strBody, nXor);
}

} // namespace tsim
