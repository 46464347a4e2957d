#include "LoaderQM300.h"

#include "BuildInfo.h"
#include "LoadState.h"
#include "OpenErrorText.h"
#include "ReceiverCommands.h"
#include "SerialLink.h"
#include "UnitGate.h"

#include <atomic>
#include <optional>
#include <string>

namespace
{
using namespace ReceiverCommand;

// The next rate that a failed probe tries. Process-wide and never reset, so a second load starts
// where the first one left off.
std::atomic<int> g_nNextProbeRate{4800};

int FollowingProbeRate(int nRate)
{
    switch (nRate)
    {
    case 4800:
        return 9600;
    case 9600:
        return 19200;
    case 19200:
        return 38400;
    case 38400:
        return 57600;
    case 57600:
        return 115200;
    case 115200:
        return 4800;
    default:
        return nRate;
    }
}

std::string Line(std::initializer_list<std::string_view> parts)
{
    std::string line;
    for (std::string_view part : parts)
    {
        line += part;
    }
    return line;
}

constexpr int kProbeAttempts = 20;
constexpr int kShowAttempts = 10;
constexpr int kVersionAttempts = 10;
constexpr int kRestoreAttempts = 30;
} // namespace

CLoaderQM300::CLoaderQM300(CLoadState& state)
    : CLoader(state)
{
    m_pState->SetBaudRate(19200);
    m_pState->SetChunkDelay(20);
    m_pState->SetModeOrPort(CLoadState::kModeUnknown);
    m_bVersionSeen = false;
}

CLoaderQM300::~CLoaderQM300() = default;

int CLoaderQM300::GetNextProbeRate()
{
    return g_nNextProbeRate.load();
}

void CLoaderQM300::SetNextProbeRate(int nRate)
{
    g_nNextProbeRate.store(nRate);
}

std::atomic<int>& CLoaderQM300::NextProbeRate()
{
    return m_pnNextProbeRate != nullptr ? *m_pnNextProbeRate : g_nNextProbeRate;
}

void CLoaderQM300::Load()
{
    // The port stays ours from the first open to the end of the load, across the closes and
    // reopens of baud detection, so that no other program can slip in between.
    m_pLink->HoldAcrossClose(true);
    SOutcome outcome;
    EEnding ending = EEnding::Finished;
    try
    {
        outcome = RunSequence();
    }
    catch (const SConnectionLost&)
    {
        // Streaming on into a vanished port would end in "Update Complete" for an update that
        // never happened. Stop here and say so.
        ending = EEnding::ConnectionLost;
    }
    catch (const SStopRequested&)
    {
        ending = EEnding::Stopped;
        PutBackAfterStop();
    }
    // The one place where the port is closed and given back as it was found.
    m_pLink->Close();
    m_pLink->HoldAcrossClose(false);
    Conclude(outcome, ending);
}

void CLoaderQM300::PutBackAfterStop()
{
    // Before the receiver was moved there is nothing to put back; with the port gone there is no
    // way to.
    if (m_bReceiverRestored || m_pState->GetRestoreBaudRate() <= 0 || !m_pLink->IsOpen() ||
        m_pLink->IsLost())
    {
        return;
    }
    try
    {
        RequireCompleteWrites(false);
        if (m_bPassThrough)
        {
            SendLine(Line({kLineBreak, kEndPassThrough}));
            m_bPassThrough = false;
            WaitThroughStop(100);
        }
        SendLine(Line({kLineBreak, kBaud, std::to_string(m_pState->GetRestoreBaudRate())}));
        WaitThroughStop(500);
        m_bReceiverRestored = true;
    }
    catch (const SConnectionLost&)
    {
    }
}

void CLoaderQM300::Conclude(const SOutcome& outcome, EEnding ending)
{
    if (HasSentWholeImage())
    {
        // The device has its whole image, whatever happened to the line while the receiver was
        // put back; only the receiver may have been left as the update set it.
        m_pState->SetStatus(STATUS_UPDATE_COMPLETE);
        if (ending == EEnding::Finished)
        {
            return; // "Load Completed." was shown
        }
        ShowMessage(m_bReceiverRestored
                        ? SMessage{"Load Completed.", "", EMessageButtons::Ok}
                        : SMessage{"Load Completed.",
                                   "The whole image was sent, but the connection was lost "
                                   "before the receiver's port could be put back: it stays at "
                                   "19200 baud until its rate is set again.",
                                   EMessageButtons::Ok, true});
        return;
    }
    switch (ending)
    {
    case EEnding::ConnectionLost:
        m_pState->SetStatus(STATUS_CONNECTION_LOST);
        ShowMessage(HasEnteredLoader()
                        ? SMessage{"Update incomplete.",
                                   "The connection was lost while the image was being sent: the "
                                   "device's firmware is incomplete. Reconnect the device, then "
                                   "load again before it is used.",
                                   EMessageButtons::Ok, true}
                        : SMessage{"Connection lost.",
                                   "The connection was lost before any of the image was sent: the "
                                   "device is unchanged. Check the cable, then try again.",
                                   EMessageButtons::Ok, true});
        return;
    case EEnding::Stopped:
        return; // the status is where the stop found the load; the front end says the rest
    case EEnding::Finished:
        break;
    }
    if (outcome.status)
    {
        m_pState->SetStatus(*outcome.status);
    }
    if (outcome.nLingerMs > 0)
    {
        try
        {
            Wait(outcome.nLingerMs);
        }
        catch (const SStopRequested&)
        {
        }
    }
}

bool CLoaderQM300::ProbeBaud(int nTargetBaud)
{
    if (m_pState->IsInfoReceived())
    {
        SendLine(Line({kLineBreak, kBaud, std::to_string(nTargetBaud)}));
        Wait(250);
        m_pState->SetRestoreBaudRate(m_pLink->GetLineRate());
        return true;
    }
    const int nRate = NextProbeRate().load();
    m_pLink->Close();
    Wait(200);
    // The port is held through the close, so a reopen that fails means it has gone.
    if (!m_pLink->Open(m_pState->GetPort(), nRate))
    {
        throw SConnectionLost{};
    }
    Wait(500);
    SendLine(Line({kLineBreak, kEndPassThrough, kLineBreak, kOutputOff}));
    Wait(200);
    SendLine(Line({kLineBreak, kInfo}));
    Wait(100);
    NextProbeRate().store(FollowingProbeRate(nRate));
    return false;
}

CLoaderQM300::SOutcome CLoaderQM300::RunSequence()
{
    if (!CheckImage())
    {
        // Nothing was opened or sent: the status stays "Not Connected".
        return {};
    }
    if (!m_pLink->Open(m_pState->GetPort(), m_pState->GetBaudRate()))
    {
        ShowMessage({"Comport in Use!",
                     DescribeOpenError(m_pLink->GetOpenError(), m_pState->GetPort()),
                     EMessageButtons::Ok, true});
        return {STATUS_INVALID_PORT};
    }
    if (!DetectBaud())
    {
        return {STATUS_DEVICE_NOT_DETECTED};
    }
    if (std::optional<SOutcome> refusal = CheckReceiverPort())
    {
        return *refusal;
    }
    QuietReceiver();
    IdentifyDevice();
    if (std::optional<SOutcome> refusal = Decide())
    {
        return *refusal;
    }
    TransferImage();
    return {};
}

bool CLoaderQM300::DetectBaud()
{
    m_pState->SetStatus(STATUS_DETECTING_BAUD);
    m_pState->SetInfoReceived(false);
    for (int nAttempt = 0; nAttempt < kProbeAttempts; ++nAttempt)
    {
        if (ProbeBaud(m_pState->GetBaudRate()))
        {
            // The receiver was moved to the working rate: follow it.
            m_pLink->Close();
            if (!m_pLink->Open(m_pState->GetPort(), m_pState->GetBaudRate()))
            {
                throw SConnectionLost{};
            }
            return true;
        }
        Wait(300);
        CollectReplies();
    }
    return false;
}

std::optional<CLoaderQM300::SOutcome> CLoaderQM300::CheckReceiverPort()
{
    // Known already on a second load of the same run.
    for (int nAttempt = 0; nAttempt < kShowAttempts &&
                           m_pState->GetReceiverPort() == CLoadState::kReceiverPortUnknown;
         ++nAttempt)
    {
        SendLine(Line({kLineBreak, kShow}));
        Wait(300);
        CollectReplies();
    }
    const int nReceiverPort = m_pState->GetReceiverPort();
    if (nReceiverPort == CLoadState::kReceiverPortA || nReceiverPort == CLoadState::kReceiverPortB)
    {
        return std::nullopt;
    }
    if (m_pUnitGate != nullptr && nReceiverPort != CLoadState::kReceiverPortUnknown &&
        !m_pUnitGate->Take())
    {
        RestoreReceiverRate();
        return SOutcome{STATUS_DEVICE_NOT_DETECTED}; // the station takes no new units
    }
    // Both refusals leave the receiver as it was found: its port is at the working rate now, and
    // whatever else listens on it would hear nothing.
    RestoreReceiverRate();
    return SOutcome{nReceiverPort == CLoadState::kReceiverPortUnknown
                        ? STATUS_DEVICE_NOT_DETECTED
                        : STATUS_CANNOT_REPROGRAM_PORT};
}

void CLoaderQM300::QuietReceiver()
{
    m_pState->SetStatus(STATUS_CONNECTED);
    Wait(500);
    SendLine(Line({kLineBreak, kOutputOff}));
    Wait(1000);
}

void CLoaderQM300::IdentifyDevice()
{
    m_pState->SetStatus(STATUS_DETECTING_FIRMWARE);
    for (int nAttempt = 0; nAttempt < kVersionAttempts; ++nAttempt)
    {
        SendLine(Line({kLineBreak, kRelayPortC, kN2kMode, kLineBreak, kRelayPortC, kVersion}));
        // Looked at before the wait: a reply to the last request comes too late to count.
        m_bVersionSeen = m_pState->IsFirmwareKnown();
        if (m_bVersionSeen)
        {
            return;
        }
        Wait(1000);
        CollectReplies();
    }
}

std::optional<CLoaderQM300::SOutcome> CLoaderQM300::Decide()
{
    if (m_pUnitGate != nullptr && (!m_bVersionSeen || !m_pUnitGate->Take()))
    {
        // On a station a device that never answered is an empty fixture, and once the station
        // takes no new units a unit found is left as it is: either way the receiver is put back
        // and nothing else happens.
        RestoreReceiverRate();
        return SOutcome{STATUS_DEVICE_NOT_DETECTED};
    }
    if (!m_bVersionSeen)
    {
        // A silent device is updated without a product or version check.
        Wait(3500);
        return std::nullopt;
    }
    if (m_pState->GetDeviceType() != CLoadState::kDeviceTypeN2k)
    {
        RestoreSettings(true);
        return SOutcome{STATUS_INCOMPATIBLE_PRODUCT, 1000};
    }
    if (m_pState->GetFirmware() != BuildInfo::kFirmwareVersion)
    {
        // Versions are not ordered: an older and a newer one are updated alike.
        return std::nullopt;
    }
    m_pState->SetStatus(STATUS_FIRMWARE_SAME);
    Wait(500);
    const EMessageAnswer answer =
        ShowMessage({"Firmware is the same. No update is required. Continue anyway?", "",
                     EMessageButtons::YesNo});
    if (IsStopRequested())
    {
        throw SStopRequested{}; // a stop that ended the question is no answer to it
    }
    if (answer == EMessageAnswer::Yes)
    {
        return std::nullopt;
    }
    RestoreSettings(true);
    return SOutcome{STATUS_NO_UPDATE_REQUIRED, 1000};
}

bool CLoaderQM300::CheckImage()
{
    std::string strFault;
    if (TakeCheckedImage(&m_pImage, &m_nImageSize, strFault))
    {
        return true;
    }
    SetImageDamaged();
    ShowMessage({"The firmware image in this program is damaged.",
                 strFault + " Nothing was sent to the device. Install the program again from a "
                            "good copy.",
                 EMessageButtons::Ok, true});
    return false;
}

void CLoaderQM300::TransferImage()
{
    RequireCompleteWrites(true);
    EnterDeviceLoader(m_nImageSize);
    StreamImage(m_pImage, m_nImageSize);
    RequireCompleteWrites(false);
    m_pState->SetStatus(STATUS_UPDATE_COMPLETE);
    Wait(100);
    SendLine(Line({kLineBreak, kEndPassThrough}));
    m_bPassThrough = false;
    Wait(100);
    RestoreSettings(false);
    ShowMessage({"Load Completed.", "", EMessageButtons::Ok});
}

void CLoaderQM300::EnterDeviceLoader(std::uint32_t nImageSize)
{
    if (!m_bVersionSeen)
    {
        // A device that never answered gets the plain entry command and a long pause.
        SendLine(std::string(kPortCBaud19200));
        Wait(100);
        MarkLoaderEntry();
        m_bPassThrough = true;
        SendLine(std::string(kPassThroughPortC));
        Wait(50);
        Wait(1000);
        SendLine(std::string(kAppTransfer));
        m_pState->SetStatus(STATUS_UPDATING_FIRMWARE);
        Wait(4000);
        return;
    }
    // From here the device may leave its firmware for its loader at any moment: whatever cuts
    // the load short now leaves it to be loaded again.
    MarkLoaderEntry();
    m_bPassThrough = true;
    SendLine(std::string(kPassThroughPortC));
    Wait(50);
    // The entry command carries the size and ends in the two characters '\' 'n' (not a line
    // feed): the form in which the device's loader takes its entry command.
    const std::string strEntry =
        Line({kLineBreak, kAppTransfer, ",", std::to_string(nImageSize), "\\n"});
    for (int nTime = 1; nTime <= 5; ++nTime)
    {
        SendLine(strEntry);
        Wait(nTime < 5 ? 50 : 1000);
    }
    SendLine(Line({kLineBreak, kEndPassThrough}));
    m_bPassThrough = false;
    Wait(1000);
    SendLine(Line({kLineBreak, kPortCBaud19200}));
    Wait(100);
    m_bPassThrough = true;
    SendLine(Line({kLineBreak, kPassThroughPortC}));
    m_pState->SetStatus(STATUS_UPDATING_FIRMWARE);
    Wait(1000);
}

void CLoaderQM300::RestoreSettings(bool bWaitForVersion)
{
    if (m_pState->GetModeOrPort() == CLoadState::kModeN2k)
    {
        m_pState->SetFirmwareKnown(false);
        m_pState->SetStatus(STATUS_RESTORING_SETTINGS);
        if (bWaitForVersion)
        {
            for (int nAttempt = 0; nAttempt < kRestoreAttempts && !m_pState->IsFirmwareKnown();
                 ++nAttempt)
            {
                Wait(1000);
                CollectReplies();
            }
        }
        Wait(1000);
        for (int nAttempt = 0;
             nAttempt < kRestoreAttempts && m_pState->GetModeOrPort() == CLoadState::kModeSerial;
             ++nAttempt)
        {
            SendLine(Line({kLineBreak, kRelayPortC, kSerialMode}));
            Wait(1000);
            CollectReplies();
        }
        Wait(1000);
        // Only a transfer makes the update complete. The refusals wait for the device to
        // announce itself again, and their own status follows at once: nothing may read
        // "Firmware Update Complete" for a device that was not touched.
        const bool bAfterTransfer = !bWaitForVersion;
        if (bAfterTransfer)
        {
            m_pState->SetStatus(STATUS_UPDATE_COMPLETE);
        }
    }
    RestoreReceiverRate();
}

void CLoaderQM300::RestoreReceiverRate()
{
    SendLine(Line({kLineBreak, kBaud, std::to_string(m_pState->GetRestoreBaudRate())}));
    Wait(500);
    m_bReceiverRestored = true;
}
