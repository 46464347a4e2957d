/*
 * Asks the device for its version until it answers or the attempts run out, then copies what the
 * load state learned into the result. Load clears the state's old answer first and closes the port
 * before it fills in the result. IsConfirmed judges that result alone, so it is false until Load
 * has run.
 */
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

void CVersionCheck::Load()
{
    using namespace ReceiverCommand;
    m_result = SResult();
    CSerialLink& link = m_session.GetLink();
    try
    {
        if (!link.Open(m_pState->GetPort(), m_nRate))
        {
            return;
        }
        m_result.bPortOpened = true;
        // Only an answer that comes now counts, not a version seen before the update.
        m_pState->SetFirmwareKnown(false);
        // Keeps a device type from an earlier reply from passing the product test below.
        m_pState->SetDeviceType(0);
        const std::string strQuery =
            std::string(kLineBreak) + std::string(kRelayPortC) + std::string(kVersion);
        // At most 30 rounds of 1000 ms; an answer ends the loop after its own round.
        for (int nAttempt = 0; nAttempt < kAttempts && !m_pState->IsFirmwareKnown(); ++nAttempt)
        {
            m_session.SendLine(strQuery);
            m_session.Wait(kIntervalMs);
            m_session.CollectReplies();
        }
    }
    catch (const CReceiverSession::SConnectionLost&)
    {
    }
    catch (const CReceiverSession::SStopRequested&)
    {
    }
    link.Close();
    // Read after the handlers, so an answer collected before the port was lost still counts.
    m_result.bAnswered = m_pState->IsFirmwareKnown();
    if (m_result.bAnswered)
    {
        m_result.strVersion = m_pState->GetFirmware();
        m_result.bThisProduct = m_pState->GetDeviceType() == CLoadState::kDeviceTypeN2k;
    }
}
