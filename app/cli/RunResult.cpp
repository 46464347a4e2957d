#include "RunResult.h"

#include "ResultCode.h"

namespace
{
// What a load that did not finish left on the device: once it was told to enter its loader it no
// longer runs its firmware, whether or not a byte of the image followed.
std::string DescribeDevice(const SLoadResult& load)
{
    return load.bLoaderEntered ? "The image was cut off: the device's firmware is incomplete. "
                                 "Reconnect it and load again before it is used."
                               : "Nothing of the image was sent: the device is unchanged.";
}

// Where the receiver's port was left, once the load had moved it; "" when it was never moved.
std::string DescribeReceiver(const SLoadResult& load)
{
    if (load.nRestoreBaudRate <= 0 || !load.bReceiverRestored)
    {
        return std::string();
    }
    return "The receiver's port was put back to " + std::to_string(load.nRestoreBaudRate) +
           " baud.";
}

std::string ReceiverWarning(const SLoadResult& load)
{
    if (load.nRestoreBaudRate <= 0 || load.bReceiverRestored)
    {
        return std::string();
    }
    return "the receiver's port could not be put back: it stays at " +
           std::to_string(load.nReceiverBaudRate) + " baud until its rate is set again (it was " +
           std::to_string(load.nRestoreBaudRate) + " baud).";
}

std::string Joined(const std::string& strFirst, const std::string& strSecond)
{
    return strFirst.empty() || strSecond.empty() ? strFirst + strSecond
                                                 : strFirst + " " + strSecond;
}
} // namespace

SRunResult SummariseLoad(const SLoadResult& load, const std::optional<EStopSignal>& stop,
                         bool bVerify, const std::optional<SConfirmation>& confirmation)
{
    SRunResult run;
    run.status = load.status;
    if (load.bImageDamaged)
    {
        run.nExitCode = kExitFailure;
        run.strDetail = "This program's own firmware image is damaged: nothing was sent, the "
                        "device is unchanged. Install the program again from a good copy.";
        return run;
    }
    run.strWarning = ReceiverWarning(load);
    run.confirmation = confirmation;
    if (load.bImageComplete)
    {
        if (stop)
        {
            run.strDetail = std::string("Stopped on ") + SignalName(*stop) +
                            " once the whole image was sent: the device has it.";
        }
        if (!bVerify)
        {
            run.nExitCode = kExitComplete;
        }
        else if (confirmation && confirmation->bConfirmed)
        {
            run.nExitCode = kExitComplete;
        }
        else
        {
            run.nExitCode = kExitNotConfirmed;
            run.strDetail =
                Joined(run.strDetail, confirmation ? "The image was sent, but the device did not "
                                                     "confirm it."
                                                   : "The image was sent, but the device was not "
                                                     "asked to confirm it.");
        }
        return run;
    }
    if (stop)
    {
        run.nExitCode = ExitCodeForSignal(*stop);
        run.strStoppedBy = SignalName(*stop);
        run.strDetail = Joined(DescribeDevice(load), DescribeReceiver(load));
        return run;
    }
    run.nExitCode = ExitCodeForStatus(load.status);
    if (load.status == STATUS_CONNECTION_LOST)
    {
        run.strDetail = DescribeDevice(load);
    }
    return run;
}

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
