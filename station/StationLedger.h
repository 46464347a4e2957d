#pragma once

#include "PortOwner.h"
#include "PortStatus.h"
#include "RecordSink.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

// What the ports of a station hand over, on their own threads: each unit's entry, kept in the
// record, and their events, kept in order for the front end's thread. It never calls a port: when
// the record fails, it raises the station's flag that no unit may begin any more, which every
// port's gate reads at once, and the station drains the ports on its own thread when it takes the
// news.
//
// Threading: RecordEntry and TakeEvent on the ports' threads; TakeAll on the front end's thread;
// NoNewUnits from any thread. SetRecord and SetOnWake before the ports start.
class CStationLedger : public cPortOwner
{
public:
    // The record is open and outlives the ledger.
    void SetRecord(cRecordSink& record) { m_pRecord = &record; }
    // Called on a port's thread when an event waits to be taken; it must not call back into the
    // station.
    void SetOnWake(std::function<void()> fnOnWake) { m_fnOnWake = std::move(fnOnWake); }

    bool RecordEntry(SUnitEntry& entry) override;
    void TakeEvent(const SPortEvent& event) override;

    // The events since the last call, in the order they came.
    std::deque<SPortEvent> TakeAll();
    // Raised when the record failed: no port takes a new unit from that moment.
    const std::atomic<bool>& NoNewUnits() const { return m_bNoNewUnits; }

private:
    cRecordSink* m_pRecord = nullptr;
    std::function<void()> m_fnOnWake;
    std::mutex m_recordLock; // one entry at a time into the record
    std::mutex m_eventsLock;
    std::deque<SPortEvent> m_events; // guarded by m_eventsLock
    std::atomic<bool> m_bNoNewUnits{false};
};
