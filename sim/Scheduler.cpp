#include "Scheduler.h"

#include <utility>

namespace tsim
{

void CScheduler::Schedule(std::uint64_t nDueMs, std::function<void()> fnEffect)
{
    m_queue.push(SEvent{nDueMs, m_nNextSequence++, std::move(fnEffect)});
}

std::optional<std::uint64_t> CScheduler::NextDue() const
{
    if (m_queue.empty())
    {
        return std::nullopt;
    }
    return m_queue.top().nDueMs;
}

bool CScheduler::RunNext(std::uint64_t nNowMs)
{
    if (m_queue.empty() || m_queue.top().nDueMs > nNowMs)
    {
        return false;
    }
    // Take the event out before running it: the effect may schedule more.
    std::function<void()> fnEffect = m_queue.top().fnEffect;
    m_queue.pop();
    fnEffect();
    return true;
}

} // namespace tsim
