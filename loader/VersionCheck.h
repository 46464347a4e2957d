#pragma once

#include "ReceiverSession.h"

#include <string>

class CLoadState;

// After an update: asks the device on port C, through the receiver, which firmware it runs now,
// so that a production bench learns that the device came back with the new image and not only
// that the bytes went out. The receiver is found at the rate it was left at; the device is asked
// again every second until it answers, for at most 30 s (the time the update itself gives a
// device to announce its version after a restart).
//
// Threading: built on the front end's thread; Load runs on one thread; RequestStop from any.
class CVersionCheck
{
public:
    struct SResult
    {
        bool bPortOpened = false;
        bool bAnswered = false;    // a version reply or announcement came
        bool bThisProduct = false; // ... from the product that this image is for
        std::string strVersion;    // the version it gave ("" without an answer)
    };

    // The port is the state's; nRate is the rate at which the receiver now listens.
    CVersionCheck(CLoadState& state, int nRate);

    // Never throws; the outcome is in GetResult.
    void Load();
    const SResult& GetResult() const { return m_result; }
    // Whether the device answered as this product with this image's version.
    bool IsConfirmed() const;

    // Ends the check at its next wait, with the port closed. Any thread.
    void RequestStop() { m_session.RequestStop(); }
    // Its conversation with the receiver, for the front end's hooks (clock, trace, device path).
    CReceiverSession& GetSession() { return m_session; }

    static constexpr int kAttempts = 30;
    static constexpr unsigned kIntervalMs = 1000;

private:
    CReceiverSession m_session;
    CLoadState* m_pState;
    int m_nRate;
    SResult m_result;
};
