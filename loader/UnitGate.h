#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// What makes a unit on a production station, and when a port may take one.
//
// A bench cannot tell a mute device from an empty fixture, so on a station a unit is present only
// when its device answers the version query through the receiver. (A single load goes ahead with
// a device that never answers: that is how a device without working firmware is recovered, one
// at a time, by a person who knows it is there.) A receiver that tells the PC it is on a port the
// PC may not use is a unit too, so that it is recorded rather than passed over in silence.
//
// A loader given a gate asks it before it takes a unit it has found; once the station takes no
// new units the gate refuses, and the loader puts the receiver back and ends as if nothing were
// there. A unit already taken is not affected: its load, check and record go on.
//
// Threading: Take and Release on the port's thread (Take inside its loads); Close and IsHeld from
// any thread.
class CUnitGate
{
public:
    // Called on the port's thread, inside Take, when a unit is taken (a front end holds the
    // machine up from there until the unit's record).
    void SetOnTake(std::function<void()> fnOnTake) { m_fnOnTake = std::move(fnOnTake); }

    // A unit was found. True: it is this port's to decide, load and record; false: the station
    // takes no new units.
    bool Take();
    // The unit's record is written: the port may take the next one.
    void Release();
    // The station takes no new units. Returns whether the port holds one now (its work goes on).
    bool Close();
    // A flag of the station's, raised on whichever port's thread finds that no unit may begin
    // any more (its record failed): once it is up, this gate refuses as a closed one does. Set
    // before the port starts; the flag outlives the gate.
    void ShareClose(const std::atomic<bool>& bClosed) { m_pSharedClose = &bClosed; }
    bool IsClosed() const;
    bool IsHeld() const;

private:
    mutable std::mutex m_lock;
    bool m_bHeld = false;   // guarded by m_lock
    bool m_bClosed = false; // guarded by m_lock
    std::function<void()> m_fnOnTake;
    const std::atomic<bool>* m_pSharedClose = nullptr;
};
