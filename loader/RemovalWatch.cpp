#include "RemovalWatch.h"

#include "LoadState.h"
#include "ReceiverCommands.h"
#include "SerialLink.h"

#include <string>
#include <utility>

CRemovalWatch::CRemovalWatch(CLoadState& state, int nRate, EAsk ask, SUnitIdentity identity)
    : m_session(state)
    , m_pState(&state)
    , m_nRate(nRate)
    , m_ask(ask)
    , m_identity(std::move(identity))
{
}

CRemovalWatch::EAnswer CRemovalWatch::Ask()
{
    using namespace ReceiverCommand;
    // Only an answer to this question counts.
    if (m_ask == EAsk::Device)
    {
        m_pState->SetFirmwareKnown(false);
        m_session.SendLine(std::string(kLineBreak) + std::string(kRelayPortC) +
                           std::string(kVersion));
    }
    else
    {
        m_pState->SetInfoReceived(false);
        m_session.SendLine(std::string(kLineBreak) + std::string(kInfo));
    }
    m_session.Wait(kIntervalMs);
    m_session.CollectReplies();
    if (m_ask == EAsk::Device)
    {
        if (!m_pState->IsFirmwareKnown())
        {
            return EAnswer::None;
        }
        return m_identity.IsDevice(m_pState->GetDeviceModel(), m_pState->GetFirmware())
                   ? EAnswer::ThisUnit
                   : EAnswer::OtherUnit;
    }
    if (!m_pState->IsInfoReceived())
    {
        return EAnswer::None;
    }
    return m_identity.IsReceiver(m_pState->GetInfoReply()) ? EAnswer::ThisUnit : EAnswer::OtherUnit;
}

CRemovalWatch::EEnding CRemovalWatch::Run()
{
    CSerialLink& link = m_session.GetLink();
    if (!link.Open(m_pState->GetPort(), m_nRate))
    {
        return EEnding::PortGone;
    }
    EEnding ending = EEnding::Removed;
    try
    {
        unsigned nSilentMs = 0;
        while (nSilentMs < kSilenceMs)
        {
            const EAnswer answer = Ask();
            if (answer == EAnswer::OtherUnit)
            {
                ending = EEnding::Replaced;
                break;
            }
            nSilentMs = answer == EAnswer::ThisUnit ? 0 : nSilentMs + kIntervalMs;
        }
    }
    catch (const CReceiverSession::SConnectionLost&)
    {
        ending = EEnding::PortGone;
    }
    catch (const CReceiverSession::SStopRequested&)
    {
        ending = EEnding::Stopped;
    }
    link.Close();
    return ending;
}
