#include "ReceiverSession.h"

#include "SentenceFramer.h"
#include "SerialLink.h"
#include "WaitClock.h"

#include <algorithm>
#include <array>
#include <chrono>

CReceiverSession::CReceiverSession(CLoadState& state)
    : m_pLink(std::make_unique<CSerialLink>())
    , m_pState(&state)
    , m_pProcessor(std::make_unique<CCommandProcessor>(m_pState))
{
    m_callback.m_pObject = m_pProcessor.get();
    m_callback.m_pfnMember = &CCommandProcessor::OnReceive;
    m_pFramer = std::make_unique<CSentenceFramer>(&m_callback);
}

CReceiverSession::~CReceiverSession()
{
    m_pLink.reset(); // closes the port
    m_pFramer.reset();
    m_pProcessor.reset();
}

void CReceiverSession::SetLinkTap(cLinkTap* pTap)
{
    m_pLink->SetTap(pTap);
}

void CReceiverSession::SetDevicePath(const std::string& strPath)
{
    m_pLink->SetDevicePath(strPath);
}

void CReceiverSession::RequireCompleteWrites(bool bRequire)
{
    m_bRequireCompleteWrites = bRequire;
    m_pLink->TakeWriteFailure(); // what failed before is not this step's concern
}

void CReceiverSession::CheckWrites()
{
    CheckConnection();
    if (m_pLink->TakeWriteFailure() && m_bRequireCompleteWrites)
    {
        throw SConnectionLost{};
    }
}

void CReceiverSession::WaitAfterLine(CThreadWaiter& waiter, unsigned nMilliseconds)
{
    if (m_pClock != nullptr)
    {
        m_pClock->Wait(nMilliseconds);
        return;
    }
    // The line time of what was just written runs inside the pause: one wake-up for both, and
    // the next bytes leave when they would have after a write that waited for its line.
    const auto from = std::max(CThreadWaiter::Clock::now(), m_pLink->GetLineFreeAt());
    waiter.WaitUntil(from + std::chrono::milliseconds(nMilliseconds));
}

void CReceiverSession::Wait(unsigned nMilliseconds)
{
    WaitAfterLine(m_waiter, nMilliseconds);
    if (m_waiter.IsStopped())
    {
        throw SStopRequested{};
    }
    CheckConnection();
}

void CReceiverSession::WaitThroughStop(unsigned nMilliseconds)
{
    CThreadWaiter waiter; // the session's own one answers every wait at once once it is stopped
    WaitAfterLine(waiter, nMilliseconds);
    CheckConnection();
}

void CReceiverSession::SendLine(const std::string& strLine)
{
    m_pLink->WriteLine(strLine);
    CheckWrites();
}

void CReceiverSession::SendBytes(const unsigned char* pData, int nLength)
{
    m_pLink->WriteBytes(pData, nLength);
    CheckWrites();
}

void CReceiverSession::CollectReplies()
{
    std::array<unsigned char, 1024> buffer{};
    const int nRead = m_pLink->Read(buffer.data(), static_cast<int>(buffer.size()));
    m_pFramer->Feed(buffer.data(), nRead);
    CheckConnection();
}

EMessageAnswer CReceiverSession::ShowMessage(const SMessage& message)
{
    if (m_pMessages != nullptr)
    {
        return m_pMessages->ShowMessage(message);
    }
    return message.buttons == EMessageButtons::YesNo ? EMessageAnswer::No : EMessageAnswer::Ok;
}

void CReceiverSession::CheckConnection() const
{
    if (m_pLink->IsLost())
    {
        throw SConnectionLost{};
    }
}
