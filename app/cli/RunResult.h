#pragma once

#include "LoadStatus.h"
#include "LoadSteps.h"
#include "ResultCode.h"
#include "StopSignals.h"

#include <optional>
#include <string>

// What the device said when asked after the update (--verify).
struct SConfirmation
{
    bool bPortOpened = false;
    bool bAnswered = false;
    bool bThisProduct = false;
    std::string strVersion;
    bool bConfirmed = false; // this product, this image's version
};

// How a run of tarvold-cli ended: its exit code and what its closing line says.
struct SRunResult
{
    LoadStatus status = STATUS_NOT_CONNECTED;
    int nExitCode = 0;
    std::string strStoppedBy; // the stop that ended the load ("Ctrl-C"), "" none
    std::string strDetail;    // what the result means for the device, when the status alone
                              // does not say it
    std::string strWarning;   // something left undone that the user must see to ("" none)
    std::optional<SConfirmation> confirmation; // the device's answer, when it was asked
};

// Reads a finished load. stop: the stop that ended it, if any; bVerify: --verify was given, and
// confirmation holds the device's answer when it could be asked. Once the whole image has gone
// out the device has it: the exit code is 0 (or --verify's verdict) however the load ended, and
// a receiver that could not be put back is a warning.
SRunResult SummariseLoad(const SLoadResult& load, const std::optional<EStopSignal>& stop,
                         bool bVerify, const std::optional<SConfirmation>& confirmation);
