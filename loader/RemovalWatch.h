#pragma once

#include "ReceiverSession.h"

class CLoadState;

// After a unit has been recorded on a production station: waits until it has been taken off the
// fixture, so that a unit left connected is never loaded twice.
//
// The port is opened at the rate the receiver listens at, and every second the unit is asked
// whether it is still there: its device, through the receiver, for its version; or, for a unit
// whose device was never asked (the PC on a receiver port it may not use), the receiver itself
// for its information. The unit is gone when three questions in a row (3 s) bring no answer (the
// device or the receiver was taken off), when the port cannot be opened, or when it disappears (a
// receiver on USB unplugged). Nothing else goes on the wire, and nothing the unit runs is
// changed.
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
        Stopped,  // RequestStop
    };

    // The port is the state's (or the session's device path); nRate the receiver's rate now.
    CRemovalWatch(CLoadState& state, int nRate, EAsk ask);

    // Never throws; returns how the watch ended.
    EEnding Run();

    void RequestStop() { m_session.RequestStop(); }
    // Its conversation with the receiver, for the front end's hooks (clock, trace, device path).
    CReceiverSession& GetSession() { return m_session; }

    static constexpr unsigned kIntervalMs = 1000;
    static constexpr unsigned kSilenceMs = 3000;

private:
    // Sends the question, waits for its answer, and says whether one came.
    bool Ask();

    CReceiverSession m_session;
    CLoadState* m_pState;
    int m_nRate;
    EAsk m_ask;
};
