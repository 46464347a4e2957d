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

// How a station's unit ended: its result on the exit table's scale, in words, whether it passed
// (updated and confirmed, or already current), and whether it was left half-written (it was told
// to enter its loader and its image was cut short, or may have been): its device needs a load
// before it is used. The words and the half-written list say the same of it.
struct SUnitResult
{
    int nCode = 0;
    std::string strWords;
    bool bPassed = false;
    bool bHalfWritten = false;
};

// What the device answered when it was asked after its image (a station always asks).
struct SUnitAnswer
{
    bool bAnswered = false;
    bool bThisProduct = false;
    bool bConfirmed = false; // this product, this image's version
    std::string strVersion;
    // The port, or the unit's receiver, went away while it was asked: what answers later (if
    // anything) is not this unit.
    bool bLost = false;
    // A unit other than this one answered (another model word or version, another receiver).
    bool bOtherUnit = false;
};

// Judges a unit the station took. answer: the device's answer after a complete image (none when
// it was not asked); nStopCode: the exit code of a stop that cut the unit short (0 none).
SUnitResult JudgeUnit(const SLoadResult& load, char cReceiverPort,
                      const std::optional<SUnitAnswer>& answer, int nStopCode);
