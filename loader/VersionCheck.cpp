#include "VersionCheck.h"

#include "BuildInfo.h"
#include "LoadState.h"
#include "ReceiverCommands.h"
#include "SerialLink.h"

CVersionCheck::CVersionCheck(CLoadState& state, int nRate)
    : m_session(state)
    , m_pState(&state)
    , m_nRate(nRate)
{
}

bool CVersionCheck::IsConfirmed() const
{
    return m_result.bAnswered && m_result.bThisProduct &&
           m_result.strVersion == BuildInfo::kFirmwareVersion;
}

bool CVersionCheck::JudgeAnswers(int& nInfoMissed)
{
    if (!m_pState->IsInfoReceived())
    {
        if (++nInfoMissed >= kReceiverSilence)
        {
            m_result.bLost = true;
            return false;
        }
    }
    else if (!m_identity->IsReceiver(m_pState->GetInfoReply()))
    {
        m_result.bLost = true; // the unit's receiver went, and another came in its place
        return false;
    }
    else
    {
        nInfoMissed = 0;
    }
    if (m_pState->IsFirmwareKnown() &&
        !m_identity->IsDevice(m_pState->GetDeviceModel(), m_pState->GetFirmware()))
    {
        m_result.bOtherUnit = true;
        return false;
    }
    return true;
}

void CVersionCheck::Run()
{
    using namespace ReceiverCommand;
    m_result = SResult();
    CSerialLink& link = m_session.GetLink();
    try
    {
        if (!link.Open(m_pState->GetPort(), m_nRate))
        {
            m_result.bLost = m_identity.has_value();
            return;
        }
        m_result.bPortOpened = true;
        // Only an answer that comes now counts, not a version seen before the update.
        m_pState->SetFirmwareKnown(false);
        m_pState->SetDeviceType(0);
        const std::string strQuery =
            std::string(kLineBreak) + std::string(kRelayPortC) + std::string(kVersion);
        int nInfoMissed = 0;
        for (int nAttempt = 0; nAttempt < kAttempts && !m_pState->IsFirmwareKnown(); ++nAttempt)
        {
            if (m_identity)
            {
                m_pState->SetInfoReceived(false);
                m_session.SendLine(std::string(kLineBreak) + std::string(kInfo));
            }
            m_session.SendLine(strQuery);
            m_session.Wait(kIntervalMs);
            m_session.CollectReplies();
            if (m_identity && !JudgeAnswers(nInfoMissed))
            {
                break;
            }
        }
    }
    catch (const CReceiverSession::SConnectionLost&)
    {
        m_result.bLost = m_identity.has_value();
    }
    catch (const CReceiverSession::SStopRequested&)
    {
    }
    link.Close();
    m_result.bAnswered = !m_result.bLost && !m_result.bOtherUnit && m_pState->IsFirmwareKnown();
    if (m_result.bAnswered)
    {
        m_result.strVersion = m_pState->GetFirmware();
        m_result.bThisProduct = m_pState->GetDeviceType() == CLoadState::kDeviceTypeN2k;
    }
}
