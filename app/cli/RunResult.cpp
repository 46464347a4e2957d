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
    if (load.nFoundBaudRate <= 0 || !load.bReceiverRestored)
    {
        return std::string();
    }
    return "The receiver's port was put back to " + std::to_string(load.nFoundBaudRate) + " baud.";
}

std::string ReceiverWarning(const SLoadResult& load)
{
    if (load.nFoundBaudRate <= 0 || load.bReceiverRestored)
    {
        return std::string();
    }
    return "the receiver's port could not be put back: it stays at " +
           std::to_string(load.nBaudRateNow) + " baud until its rate is set again (it was " +
           std::to_string(load.nFoundBaudRate) + " baud).";
}

std::string Joined(const std::string& strFirst, const std::string& strSecond)
{
    // The space goes in only between two texts that both have words, so an empty one leaves no
    // stray blank.
    return strFirst.empty() || strSecond.empty() ? strFirst + strSecond
                                                 : strFirst + " " + strSecond;
}
} // namespace

SRunResult SummariseLoad(const SLoadResult& load, const std::optional<EStopSignal>& stop,
                         bool bVerify, const std::optional<SConfirmation>& confirmation)
{
    SRunResult run;
    run.status = load.status;
    // Comes before everything else: with a damaged image a stop, a warning or a confirmation has
    // no bearing, and all three are left out of the result.
    if (load.bImageDamaged)
    {
        run.nExitCode = kExitFailure;
        run.strDetail = "This program's own firmware image is damaged: nothing was sent, the "
                        "device is unchanged. Install the program again from a good copy.";
        return run;
    }
    run.strWarning = ReceiverWarning(load);
    run.confirmation = confirmation;
    // Tested before the stop below, so that a stop after the last byte only adds a sentence: the
    // exit code does not become the signal's and strStoppedBy stays empty.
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
            // Covers both an answer that did not confirm and no answer at all. After a late stop
            // the detail holds two sentences, first the stop's and then this one.
            run.nExitCode = kExitNotConfirmed;
            run.strDetail =
                Joined(run.strDetail, confirmation ? "The image was sent, but the device did not "
                                                     "confirm it."
                                                   : "The image was sent, but the device was not "
                                                     "asked to confirm it.");
        }
        return run;
    }
    // The stop outranks the status the load ended with: the exit code is the signal's, whatever
    // that status is.
    if (stop)
    {
        run.nExitCode = ExitCodeForSignal(*stop);
        run.strStoppedBy = SignalName(*stop);
        run.strDetail = Joined(DescribeDevice(load), DescribeReceiver(load));
        return run;
    }
    run.nExitCode = ExitCodeForStatus(load.status);
    // Only here does the device's condition depend on how far the load got, so the status alone
    // would not tell it.
    if (load.status == STATUS_CONNECTION_LOST)
    {
        run.strDetail = DescribeDevice(load);
    }
    return run;
}
