#pragma once

#include "PortStatus.h"
#include "UnitEntry.h"

// The one party a port calls, on the port's thread: its station.
class cPortOwner
{
public:
    virtual ~cPortOwner() = default;
    // Keeps the unit's entry (given what identifies it); true when the entry is durable. A
    // station whose record fails takes no new unit from that moment.
    virtual bool RecordEntry(SUnitEntry& entry) = 0;
    virtual void TakeEvent(const SPortEvent& event) = 0;
};
