#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace tsim
{

// Timed effects of the receiver and the device (periodic output, answers that take a moment, the
// device's restart) and of the fixture (units coming and going). Events fire in order of their
// due time; events due at the same instant fire in the order they were scheduled, which keeps
// manual-clock runs deterministic. An event may belong to an owner (a receiver or a device that
// can be taken off the fixture): Cancel drops what that owner still has pending, so that nothing
// fires for a part that is gone.
//
// Threading: the thread that drives the simulator; an event may schedule further events.
class CScheduler
{
public:
    // Owner 0 is nobody's: its events are never cancelled.
    void Schedule(std::uint64_t nDueMs, std::function<void()> fnEffect, std::uint64_t nOwner = 0);

    // A new owner, never handed out before.
    std::uint64_t NewOwner() { return ++m_nLastOwner; }
    // Drops the pending events of nOwner.
    void Cancel(std::uint64_t nOwner);

    // Due time of the earliest event, if any.
    std::optional<std::uint64_t> NextDue() const;

    // Fires the earliest event if it is due at nNowMs; false when none is due.
    bool RunNext(std::uint64_t nNowMs);

    bool Empty() const { return m_events.empty(); }

private:
    struct SEvent
    {
        std::uint64_t nOwner;
        std::function<void()> fnEffect;
    };

    // By due time, then by order of scheduling.
    std::map<std::pair<std::uint64_t, std::uint64_t>, SEvent> m_events;
    std::uint64_t m_nNextSequence = 0;
    std::uint64_t m_nLastOwner = 0;
};

} // namespace tsim
