#pragma once

#include "ReceiverSession.h"
#include "UnitIdentity.h"

class CLoadState;

// After a unit has been recorded on a production station: waits until it has been taken off the
// fixture, so that a unit left connected is never loaded twice.
//
// The port is opened at the rate the receiver listens at, and every second the unit is asked
// whether it is still there: its device, through the receiver, for its version; or, for a unit
// whose device was never asked (the PC on a receiver port it may not use), the receiver itself
// for its information. The unit is gone when three questions in a row (3 s) bring no answer (the
// device or the receiver was taken off), when the port cannot be opened, or when it disappears (a
// receiver on USB unplugged). An answer that is not this unit's (another model word, a version
// it never had, another receiver's information) means that it was replaced, however soon the
// newcomer came: the watch ends, and the newcomer is a unit of its own. A unit that answers as it
// did stays, however long. Nothing else goes on the wire, and nothing the unit runs is changed.
//
// Threading: built on the front end's thread; Run on one thread; RequestStop from any.
class CRemovalWatch
{
public:
    enum class EAsk
    {
        Device,   // "$JRELAY,PORTC,$JVERSION", answered by the device's version reply
        Receiver, // "$JI", answered by the receiver's information reply
    };
    enum class EEnding
    {
        Removed,  // no answer for kSilenceMs
        PortGone, // the port could not be opened, or went away
        Replaced, // another unit answered
        Stopped,  // RequestStop
    };

    // The port is the state's (or the session's device path); nRate the receiver's rate now;
    // identity: the unit recorded, as it answers now.
    CRemovalWatch(CLoadState& state, int nRate, EAsk ask, SUnitIdentity identity);

    // Never throws; returns how the watch ended.
    EEnding Run();

    void RequestStop() { m_session.RequestStop(); }
    // Its conversation with the receiver, for the front end's hooks (clock, trace, device path).
    CReceiverSession& GetSession() { return m_session; }

    static constexpr unsigned kIntervalMs = 1000;
    static constexpr unsigned kSilenceMs = 3000;

private:
    enum class EAnswer
    {
        None,
        ThisUnit,
        OtherUnit,
    };
    // Sends the question, waits for its answer, and says whose it was.
    EAnswer Ask();

    CReceiverSession m_session;
    CLoadState* m_pState;
    int m_nRate;
    EAsk m_ask;
    SUnitIdentity m_identity;
};
