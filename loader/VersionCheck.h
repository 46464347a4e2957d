#pragma once

#include "Loader.h"

#include <string>

// After an update: asks the device on port C, through the receiver, which firmware it runs now,
// so that a production bench learns that the device came back with the new image and not only
// that the bytes went out. The receiver is found at the rate it was put back to; the device is
// asked again every second until it answers, for at most 30 s (the time the update itself gives
// a device to announce its version after a restart).
class CVersionCheck : public CLoader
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
    void Load() override;
    const SResult& GetResult() const { return m_result; }
    // Whether the device answered as this product with this image's version.
    bool IsConfirmed() const;

    static constexpr int kAttempts = 30;
    static constexpr unsigned kIntervalMs = 1000;

private:
    int m_nRate;
    SResult m_result;
};
