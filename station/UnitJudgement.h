#pragma once

#include "LoadSteps.h"

#include <optional>
#include <string>

// A unit's judgement, from its facts and its answer. How a station's unit ended: its result on the
// exit table's scale, in words, whether it passed (updated and confirmed, or already current), and
// whether it was left half-written (it was told to enter its loader and its image was cut short, or
// may have been): its device needs a load before it is used. The words and the half-written list
// say the same of it.
struct SUnitResult
{
    int nCode = 0;
    std::string strWords;
    bool bPassed = false;
    bool bHalfWritten = false;
};

// A unit's answer: what the device answered when it was asked after its image (a station always
// asks).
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
