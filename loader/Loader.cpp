#include "Loader.h"

#include "LoadState.h"
#include "PumpWait.h"
#include "ResourceTable.h"
#include "SentenceFramer.h"
#include "SerialLink.h"
#include "WaitClock.h"

#include <array>
#include <cstring>

namespace
{
constexpr std::uint32_t kChunkSize = 50;
constexpr std::uint32_t kBitsPerByte = 10;
// The estimate's factor, as the single-precision value it has always been.
constexpr double kTimeFactor = static_cast<double>(0.73f);
} // namespace

CLoader::CLoader(CLoadState& state)
{
    // The order matters to the state's readers: the rate is set before the processor exists,
    // the chunk pause after the chain is joined (the derived loader sets both again).
    m_pLink = std::make_unique<CSerialLink>();
    m_pState = &state;
    m_pState->SetBaudRate(19200);
    m_pProcessor = std::make_unique<CCommandProcessor>(m_pState);
    m_callback.m_pObject = m_pProcessor.get();
    m_callback.m_pfnMember = &CCommandProcessor::OnReceive;
    m_pFramer = std::make_unique<CSentenceFramer>(&m_callback);
    m_pState->SetChunkDelay(100);
}

CLoader::~CLoader()
{
    m_pLink.reset(); // closes the port
    m_pFramer.reset();
    m_pProcessor.reset();
}

void CLoader::SetLinkTap(cLinkTap* pTap)
{
    m_pLink->SetTap(pTap);
}

void CLoader::SetDevicePath(const std::string& strPath)
{
    m_pLink->SetDevicePath(strPath);
}

void CLoader::SetImage(const unsigned char* pData, std::uint32_t nSize)
{
    m_pImageOverride = pData;
    m_nImageOverrideSize = nSize;
    m_bImageOverride = true;
}

std::uint32_t CLoader::LoadImageResource(std::uint16_t nId, const unsigned char** ppData)
{
    if (m_bImageOverride)
    {
        *ppData = m_pImageOverride;
        return m_nImageOverrideSize;
    }
    SResource resource;
    if (!FindResource("BIN", nId, resource))
    {
        *ppData = nullptr;
        return 0;
    }
    *ppData = resource.pData;
    return static_cast<std::uint32_t>(resource.nSize);
}

void CLoader::StreamImage(const unsigned char* pData, std::uint32_t nSize)
{
    const std::uint32_t nBaud = static_cast<std::uint32_t>(m_pState->GetBaudRate());
    const std::uint32_t nDelay = static_cast<std::uint32_t>(m_pState->GetChunkDelay());
    const std::uint32_t nBytesPerSecond = nBaud / kBitsPerByte;

    // A rate below 10 bit/s has no meaningful estimate; count its wire time as nothing rather
    // than divide by zero.
    const float fChunkTime = nBytesPerSecond == 0
                                 ? 0.0f
                                 : static_cast<float>(static_cast<double>(kChunkSize) /
                                                      (static_cast<double>(nBaud) / 10.0));
    m_pState->SetProgressTotal(nSize);

    const std::uint32_t nPauses = nDelay * (nSize / kChunkSize) / 1000;
    const std::uint32_t nWire = nBytesPerSecond == 0 ? 0 : nSize / nBytesPerSecond;
    const double dEstimate73 = static_cast<double>(nPauses + nWire) * kTimeFactor;
    m_pState->SetSecondsLeft(static_cast<std::uint32_t>(static_cast<float>(dEstimate73)));

    float fSum = 0.0f;
    std::uint32_t nSent = 0;
    std::uint32_t nOffset = 0;
    std::array<unsigned char, kChunkSize> chunk{};
    while (nOffset < nSize)
    {
        const std::uint32_t nRemaining = nSize - nOffset;
        if (nRemaining < kChunkSize)
        {
            // The tail goes out at once, without a pause, and ends the estimate.
            m_pLink->WriteBytes(pData + nOffset, static_cast<int>(nRemaining));
            CheckConnection();
            m_pState->SetProgress(m_pState->GetProgress() + nRemaining);
            m_pState->SetSecondsLeft(0);
            return;
        }
        std::memcpy(chunk.data(), pData + nOffset, kChunkSize);
        nOffset += kChunkSize;
        m_pLink->WriteBytes(chunk.data(), static_cast<int>(kChunkSize));
        CheckConnection();
        Wait(nDelay);
        nSent += kChunkSize;
        m_pState->SetProgress(nSent);
        fSum = static_cast<float>(
            (static_cast<double>(nDelay) / 1000.0 + static_cast<double>(fChunkTime)) * kTimeFactor +
            static_cast<double>(fSum));
        float fLeft = static_cast<float>(dEstimate73 - static_cast<double>(fSum));
        if (fLeft < 0.0f)
        {
            fLeft = 0.0f;
        }
        m_pState->SetSecondsLeft(static_cast<std::uint32_t>(fLeft));
    }
}

void CLoader::Wait(unsigned nMilliseconds)
{
    if (m_pClock != nullptr)
    {
        m_pClock->Wait(nMilliseconds);
    }
    else
    {
        PumpWait(nMilliseconds);
    }
    CheckConnection();
}

void CLoader::SendLine(const std::string& strLine)
{
    m_pLink->WriteLine(strLine);
    CheckConnection();
}

void CLoader::CollectReplies()
{
    std::array<unsigned char, 1024> buffer{};
    const int nRead = m_pLink->Read(buffer.data(), static_cast<int>(buffer.size()));
    m_pFramer->Feed(buffer.data(), nRead);
    CheckConnection();
}

EMessageAnswer CLoader::ShowMessage(const SMessage& message)
{
    if (m_pMessages != nullptr)
    {
        return m_pMessages->ShowMessage(message);
    }
    return message.buttons == EMessageButtons::YesNo ? EMessageAnswer::No : EMessageAnswer::Ok;
}

void CLoader::CheckConnection() const
{
    if (m_pLink->IsLost())
    {
        throw SConnectionLost{};
    }
}
