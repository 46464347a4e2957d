#include "UnitJudgement.h"

#include "LoadStatus.h"
#include "ResultCode.h"

SUnitResult JudgeUnit(const SLoadResult& load, char cReceiverPort,
                      const std::optional<SUnitAnswer>& answer, int nStopCode)
{
    if (load.bImageComplete)
    {
        if (!answer)
        {
            return {kExitNotConfirmed, "image sent, not confirmed: the station was stopped"};
        }
        if (answer->bLost)
        {
            // When the receiver went cannot be told: perhaps before the image had reached the
            // device.
            return {kExitConnectionLost,
                    "connection lost after the image was sent: the device's firmware may be "
                    "incomplete",
                    false, true};
        }
        if (answer->bOtherUnit)
        {
            return {kExitNotConfirmed,
                    "image sent, not confirmed: another unit answered in its place"};
        }
        if (answer->bConfirmed)
        {
            return {kExitComplete, "update complete, confirmed", true};
        }
        return {kExitNotConfirmed,
                !answer->bAnswered ? "image sent, but the device did not confirm it"
                : !answer->bThisProduct
                    ? "image sent, but the device answers as another product"
                    : "image sent, but the device still runs " + answer->strVersion};
    }
    if (load.bStopped && nStopCode != 0)
    {
        return {nStopCode,
                load.bLoaderEntered
                    ? "stopped during the image: the device's firmware is incomplete"
                    : "stopped before the image: the device is unchanged",
                false, load.bLoaderEntered};
    }
    const int nCode = ExitCodeForStatus(load.status);
    switch (load.status)
    {
    case STATUS_CANNOT_REPROGRAM_PORT:
        return {nCode, std::string("the PC is on the receiver's port ") + cReceiverPort +
                           ": it cannot be reprogrammed there"};
    case STATUS_INCOMPATIBLE_PRODUCT:
        return {nCode, "another product: not updated"};
    case STATUS_NO_UPDATE_REQUIRED:
        return {nCode, "already current: not re-installed", true};
    case STATUS_CONNECTION_LOST:
        return {nCode,
                load.bLoaderEntered
                    ? "connection lost during the image: the device's firmware is incomplete"
                    : "connection lost before the image: the device is unchanged",
                false, load.bLoaderEntered};
    default:
        return {nCode, "ended as " + std::string(GetStatusText(load.status))};
    }
}
