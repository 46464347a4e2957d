/*
 * Asks one question over and over and adds up the silence until the unit counts as gone. Run opens
 * the port, calls Ask in a loop and turns the session's exceptions into endings. The load state
 * carries the answer: Ask clears a flag there, and the replies it collects may set it again.
 */
#include "RemovalWatch.h"

#include "LoadState.h"
#include "ReceiverCommands.h"
#include "SerialLink.h"

#include <string>

CRemovalWatch::CRemovalWatch(CLoadState& state, int nRate, EAsk ask)
    : m_session(state)
    , m_pState(&state)
    , m_nRate(nRate)
    , m_ask(ask)
{
}

bool CRemovalWatch::Ask()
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
    return m_ask == EAsk::Device ? m_pState->IsFirmwareKnown() : m_pState->IsInfoReceived();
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
            // Silence must be unbroken: misses count 1000, 2000, 3000 and end the loop, but an
            // answer after two misses starts again from 0.
            nSilentMs = Ask() ? 0 : nSilentMs + kIntervalMs;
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
