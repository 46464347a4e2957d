/*
 * Keeps pending effects in a map sorted by due time, then by a running number, so the first entry
 * is always the next to fire. The caller supplies the clock, and each RunNext call fires at most
 * one effect.
 */
#include "Scheduler.h"

#include <utility>

namespace tsim
{

void CScheduler::Schedule(std::uint64_t nDueMs, std::function<void()> fnEffect,
                          std::uint64_t nOwner)
{
    // The running number keeps keys unique; without it, emplace would silently drop a second event
    // due at the same millisecond.
    m_events.emplace(std::make_pair(nDueMs, m_nNextSequence++),
                     SEvent{nOwner, std::move(fnEffect)});
}

void CScheduler::Cancel(std::uint64_t nOwner)
{
    if (nOwner == 0)
    {
        return;
    }
    std::erase_if(m_events, [nOwner](const auto& item) { return item.second.nOwner == nOwner; });
}

std::optional<std::uint64_t> CScheduler::NextDue() const
{
    if (m_events.empty())
    {
        return std::nullopt;
    }
    return m_events.begin()->first.first;
}

bool CScheduler::RunNext(std::uint64_t nNowMs)
{
    if (m_events.empty() || m_events.begin()->first.first > nNowMs)
    {
        return false;
    }
    // Take the event out before running it: the effect may schedule more, or cancel some.
    std::function<void()> fnEffect = std::move(m_events.begin()->second.fnEffect);
    m_events.erase(m_events.begin());
    fnEffect();
    return true;
}

} // namespace tsim
