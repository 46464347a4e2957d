#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

namespace tsim
{

// Timed effects of the receiver and the device (periodic output, answers that take a moment, the
// device's restart). Events fire in order of their due time; events due at the same instant fire
// in the order they were scheduled, which keeps manual-clock runs deterministic.
//
// Threading: the thread that drives the simulator; an event may schedule further events.
class CScheduler
{
public:
    void Schedule(std::uint64_t nDueMs, std::function<void()> fnEffect);

    // Due time of the earliest event, if any.
    std::optional<std::uint64_t> NextDue() const;

    // Fires the earliest event if it is due at nNowMs; false when none is due.
    bool RunNext(std::uint64_t nNowMs);

    bool Empty() const { return m_queue.empty(); }

private:
    struct SEvent
    {
        std::uint64_t nDueMs;
        std::uint64_t nSequence;
        std::function<void()> fnEffect;
    };
    struct SLater
    {
        bool operator()(const SEvent& a, const SEvent& b) const
        {
            return a.nDueMs != b.nDueMs ? a.nDueMs > b.nDueMs : a.nSequence > b.nSequence;
        }
    };

    std::priority_queue<SEvent, std::vector<SEvent>, SLater> m_queue;
    std::uint64_t m_nNextSequence = 0;
};

} // namespace tsim
