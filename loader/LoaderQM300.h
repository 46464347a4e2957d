#pragma once

#include "Loader.h"

#include <cstdint>

// The loader of this edition: finds the receiver's rate, checks which receiver port the PC is on,
// identifies the device on port C through the receiver, refuses another product, asks before
// re-installing the same version, enters the device's loader, streams the image through the
// receiver's pass-through and puts the receiver back.
class CLoaderQM300 : public CLoader
{
public:
    explicit CLoaderQM300(CLoadState& state);
    ~CLoaderQM300() override;

    // Never throws: every way out of a load leaves its outcome in the state's status.
    void Load() override;

    // The process-wide next probe rate (4800 at start-up, never reset between loads).
    static int GetNextProbeRate();
    static void SetNextProbeRate(int nRate);

protected:
    // The steps of Load. They throw SConnectionLost when the port goes away; Load catches it.
    // One attempt of baud detection towards the target rate.
    bool ProbeBaud(int nTargetBaud);
    void RunSequence();
    void TransferImage();
    void EnterDeviceLoader(std::uint32_t nImageSize);
    void RestoreSettings(bool bWaitForVersion);

private:
    bool m_bVersionSeen = false;
};
