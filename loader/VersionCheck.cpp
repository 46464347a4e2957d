#include "VersionCheck.h"

#include "BuildInfo.h"
#include "LoadState.h"
#include "ReceiverCommands.h"
#include "SerialLink.h"

CVersionCheck::CVersionCheck(CLoadState& state, int nRate)
    : CLoader(state)
    , m_nRate(nRate)
{
}

bool CVersionCheck::IsConfirmed() const
{
    return m_result.bAnswered && m_result.bThisProduct &&
           m_result.strVersion == BuildInfo::kFirmwareVersion;
}

void CVersionCheck::Load()
{
    using namespace ReceiverCommand;
    m_result = SResult();
    try
    {
        if (!m_pLink->Open(m_pState->GetPort(), m_nRate))
        {
            return;
        }
        m_result.bPortOpened = true;
        // Only an answer that comes now counts, not a version seen before the update.
        m_pState->SetFirmwareKnown(false);
        m_pState->SetDeviceType(0);
        const std::string strQuery =
            std::string(kLineBreak) + std::string(kRelayPortC) + std::string(kVersion);
        for (int nAttempt = 0; nAttempt < kAttempts && !m_pState->IsFirmwareKnown(); ++nAttempt)
        {
            SendLine(strQuery);
            Wait(kIntervalMs);
            CollectReplies();
        }
    }
    catch (const SConnectionLost&)
    {
    }
    catch (const SStopRequested&)
    {
    }
    m_pLink->Close();
    m_result.bAnswered = m_pState->IsFirmwareKnown();
    if (m_result.bAnswered)
    {
        m_result.strVersion = m_pState->GetFirmware();
        m_result.bThisProduct = m_pState->GetDeviceType() == CLoadState::kDeviceTypeN2k;
    }
}
