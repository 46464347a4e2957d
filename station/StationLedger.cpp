#include "StationLedger.h"

bool CStationLedger::RecordEntry(SUnitEntry& entry)
{
    std::lock_guard guard(m_recordLock);
    const bool bKept = m_pRecord->Write(entry);
    if (m_pRecord->HasFailed())
    {
        // Before another port can begin a unit in the time the front end takes to hear of it.
        m_bNoNewUnits = true;
    }
    return bKept;
}

void CStationLedger::TakeEvent(const SPortEvent& event)
{
    {
        std::lock_guard guard(m_eventsLock);
        m_events.push_back(event);
    }
    if (m_fnOnWake)
    {
        m_fnOnWake();
    }
}

std::deque<SPortEvent> CStationLedger::TakeAll()
{
    std::deque<SPortEvent> events;
    std::lock_guard guard(m_eventsLock);
    events.swap(m_events);
    return events;
}
