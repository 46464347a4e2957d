#pragma once

#include "ReceiverSession.h"
#include "UnitIdentity.h"

#include <optional>
#include <string>

class CLoadState;

// After an update: asks the device on port C, through the receiver, which firmware it runs now,
// so that a production bench learns that the device came back with the new image and not only
// that the bytes went out. The receiver is found at the rate it was left at; the device is asked
// again every second until it answers, for at most 30 s (the time the update itself gives a
// device to announce its version after a restart).
//
// On a production bench, where the unit may be taken off and the next one put on while it is
// asked, the check is told which unit it asks (SetIdentity). It then asks the receiver for its
// information too, each time: a receiver that stops answering (kReceiverSilence questions in a
// row), another receiver, or a lost port, and the unit's line was lost; a device that answers
// with another model word or a version the unit never had is another unit. Either ends the check,
// and what answers after it is no answer of this unit.
//
// Threading: built on the front end's thread; Run runs on one thread; RequestStop from any.
class CVersionCheck
{
public:
    struct SResult
    {
        bool bPortOpened = false;
        bool bAnswered = false;    // a version reply or announcement came
        bool bThisProduct = false; // ... from the product that this image is for
        std::string strVersion;    // the version it gave ("" without an answer)
        // With an identity: the port or the unit's receiver went away while it was asked.
        bool bLost = false;
        // With an identity: another unit answered (bAnswered is then false).
        bool bOtherUnit = false;
    };

    // The port is the state's; nRate is the rate at which the receiver now listens.
    CVersionCheck(CLoadState& state, int nRate);

    // The unit that is asked; before Run.
    void SetIdentity(const SUnitIdentity& identity) { m_identity = identity; }

    // Never throws; the outcome is in GetResult.
    void Run();
    const SResult& GetResult() const { return m_result; }
    // Whether the device answered as this product with this image's version.
    bool IsConfirmed() const;

    // Ends the check at its next wait, with the port closed. Any thread.
    void RequestStop() { m_session.RequestStop(); }
    // Its conversation with the receiver, for the front end's hooks (clock, trace, device path).
    CReceiverSession& GetSession() { return m_session; }

    static constexpr int kAttempts = 30;
    static constexpr unsigned kIntervalMs = 1000;
    // Unanswered information questions in a row that mean the unit's receiver is gone: one may be
    // lost to a garbled line.
    static constexpr int kReceiverSilence = 2;

private:
    // With an identity: what this attempt's answers say of the unit; false when the check ends.
    bool JudgeAnswers(int& nInfoMissed);

    CReceiverSession m_session;
    CLoadState* m_pState;
    int m_nRate;
    SResult m_result;
    std::optional<SUnitIdentity> m_identity;
};
