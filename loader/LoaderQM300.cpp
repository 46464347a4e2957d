#include "LoaderQM300.h"

#include "BuildInfo.h"
#include "LoadState.h"
#include "OpenErrorText.h"
#include "ReceiverCommands.h"
#include "SerialLink.h"

#include <atomic>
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
    m_pState->SetModeOrPort(0);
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

void CLoaderQM300::Load()
{
    try
    {
        RunSequence();
    }
    catch (const SConnectionLost&)
    {
        // Streaming on into a vanished port would end in "Update Complete" for an update that
        // never happened. Stop here and say so.
        m_pLink->Close();
        m_pState->SetStatus(STATUS_CONNECTION_LOST);
    }
}

bool CLoaderQM300::ProbeBaud(int nTargetBaud)
{
    if (m_pState->IsInfoReceived())
    {
        SendLine(Line({kLineBreak, kBaud, std::to_string(nTargetBaud)}));
        Wait(250);
        m_pState->SetRestoreBaudRate(m_pLink->GetBaudRate());
        return true;
    }
    const int nRate = g_nNextProbeRate.load();
    m_pLink->Close();
    Wait(200);
    m_pLink->Open(m_pState->GetPort(), nRate);
    Wait(500);
    SendLine(Line({kLineBreak, kEndPassThrough, kLineBreak, kOutputOff}));
    Wait(200);
    SendLine(Line({kLineBreak, kInfo}));
    Wait(100);
    g_nNextProbeRate.store(FollowingProbeRate(nRate));
    return false;
}

void CLoaderQM300::RunSequence()
{
    // Opening and baud detection.
    if (!m_pLink->Open(m_pState->GetPort(), m_pState->GetBaudRate()))
    {
        ShowMessage({"Comport in Use!",
                     DescribeOpenError(m_pLink->GetOpenError(), m_pState->GetPort()),
                     EMessageButtons::Ok});
        m_pState->SetStatus(STATUS_INVALID_PORT);
        return;
    }
    m_pState->SetStatus(STATUS_DETECTING_BAUD);
    m_pState->SetInfoReceived(false);
    bool bDetected = false;
    for (int nAttempt = 0; nAttempt < kProbeAttempts && !bDetected; ++nAttempt)
    {
        bDetected = ProbeBaud(m_pState->GetBaudRate());
        if (!bDetected)
        {
            Wait(300);
            CollectReplies();
        }
    }
    if (!bDetected)
    {
        m_pState->SetStatus(STATUS_DEVICE_NOT_DETECTED);
        m_pLink->Close();
        return;
    }
    m_pLink->Close();
    m_pLink->Open(m_pState->GetPort(), m_pState->GetBaudRate());

    // Which receiver port the PC is on (known already on a second load of the same run).
    for (int nAttempt = 0; nAttempt < kShowAttempts &&
                           m_pState->GetReceiverPort() == CLoadState::kReceiverPortUnknown;
         ++nAttempt)
    {
        SendLine(Line({kLineBreak, kShow}));
        Wait(300);
        CollectReplies();
    }
    const int nReceiverPort = m_pState->GetReceiverPort();
    if (nReceiverPort >= 2 && nReceiverPort <= 4)
    {
        m_pState->SetStatus(STATUS_CANNOT_REPROGRAM_PORT);
        m_pLink->Close();
        return;
    }
    if (nReceiverPort == CLoadState::kReceiverPortUnknown)
    {
        m_pState->SetStatus(STATUS_DEVICE_NOT_DETECTED);
        m_pLink->Close();
        return;
    }

    // Quieting the receiver.
    m_pState->SetStatus(STATUS_CONNECTED);
    Wait(500);
    SendLine(Line({kLineBreak, kOutputOff}));
    Wait(1000);

    // Identifying the device on port C through the receiver.
    m_pState->SetStatus(STATUS_DETECTING_FIRMWARE);
    for (int nAttempt = 0; nAttempt < kVersionAttempts; ++nAttempt)
    {
        SendLine(Line({kLineBreak, kRelayPortC, kN2kMode, kLineBreak, kRelayPortC, kVersion}));
        m_bVersionSeen = m_pState->IsFirmwareKnown();
        if (m_bVersionSeen)
        {
            break;
        }
        Wait(1000);
        CollectReplies();
    }

    // Decision.
    if (!m_bVersionSeen)
    {
        Wait(3500);
    }
    else if (m_pState->GetDeviceType() != 3)
    {
        RestoreSettings(true);
        m_pLink->Close();
        m_pState->SetStatus(STATUS_INCOMPATIBLE_PRODUCT);
        Wait(1000);
        return;
    }
    else if (m_pState->GetFirmware() == BuildInfo::kFirmwareVersion)
    {
        m_pState->SetStatus(STATUS_FIRMWARE_SAME);
        Wait(500);
        const EMessageAnswer answer =
            ShowMessage({"Firmware is the same. No update is required. Continue anyway?", "",
                         EMessageButtons::YesNo});
        if (answer != EMessageAnswer::Yes)
        {
            RestoreSettings(true);
            m_pLink->Close();
            m_pState->SetStatus(STATUS_NO_UPDATE_REQUIRED);
            Wait(1000);
            return;
        }
    }

    // Transfer.
    TransferImage();
    m_pLink->Close();
}

void CLoaderQM300::TransferImage()
{
    const unsigned char* pImage = nullptr;
    const std::uint32_t nSize = LoadImageResource(BuildInfo::kImageResourceId, &pImage);
    EnterDeviceLoader(nSize);
    StreamImage(pImage, nSize);
    m_pState->SetStatus(STATUS_UPDATE_COMPLETE);
    Wait(100);
    SendLine(Line({kLineBreak, kEndPassThrough}));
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
        SendLine(std::string(kPassThroughPortC));
        Wait(50);
        Wait(1000);
        SendLine(std::string(kAppTransfer));
        m_pState->SetStatus(STATUS_UPDATING_FIRMWARE);
        Wait(4000);
        return;
    }
    SendLine(std::string(kPassThroughPortC));
    Wait(50);
    // The entry command carries the size and ends in the two characters '\' 'n' (not a line
    // feed) that the device's loader has always been sent.
    const std::string strEntry =
        Line({kLineBreak, kAppTransfer, ",", std::to_string(nImageSize), "\\n"});
    for (int nTime = 1; nTime <= 5; ++nTime)
    {
        SendLine(strEntry);
        Wait(nTime < 5 ? 50 : 1000);
    }
    SendLine(Line({kLineBreak, kEndPassThrough}));
    Wait(1000);
    SendLine(Line({kLineBreak, kPortCBaud19200}));
    Wait(100);
    SendLine(Line({kLineBreak, kPassThroughPortC}));
    m_pState->SetStatus(STATUS_UPDATING_FIRMWARE);
    Wait(1000);
}

void CLoaderQM300::RestoreSettings(bool bWaitForVersion)
{
    if (m_pState->GetModeOrPort() == 1)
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
        for (int nAttempt = 0; nAttempt < kRestoreAttempts && m_pState->GetModeOrPort() == 2;
             ++nAttempt)
        {
            SendLine(Line({kLineBreak, kRelayPortC, kSerialMode}));
            Wait(1000);
            CollectReplies();
        }
        Wait(1000);
        m_pState->SetStatus(STATUS_UPDATE_COMPLETE);
    }
    SendLine(Line({kLineBreak, kBaud, std::to_string(m_pState->GetRestoreBaudRate())}));
    Wait(500);
}
