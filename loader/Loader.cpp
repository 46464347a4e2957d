#include "Loader.h"

#include "BuildInfo.h"
#include "LoadState.h"
#include "ResourceTable.h"
#include "SentenceFramer.h"
#include "SerialLink.h"
#include "Sha256.h"
#include "WaitClock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace
{
constexpr std::uint32_t kChunkSize = 50;
constexpr std::uint32_t kBitsPerByte = 10; // start, 8 data, stop
// The estimate's factor is the single-precision 0.73 (0.730000019...), and the running figures
// are kept in single precision: the time left that a user sees at each chunk depends on both.
constexpr float kTimeFactor = 0.73f;

float ToSingle(double dValue)
{
    return static_cast<float>(dValue);
}

double ToDouble(std::uint32_t nValue)
{
    return static_cast<double>(nValue);
}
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
    if (!FindResource(BuildInfo::kImageResourceType, nId, resource))
    {
        *ppData = nullptr;
        return 0;
    }
    *ppData = resource.pData;
    return static_cast<std::uint32_t>(resource.nSize);
}

bool CLoader::TakeCheckedImage(const unsigned char** ppData, std::uint32_t* pnSize,
                               std::string& strFault)
{
    *pnSize = LoadImageResource(BuildInfo::kImageResourceId, ppData);
    SResourceRecord record;
    if (m_imageRecord)
    {
        record = *m_imageRecord;
    }
    else if (m_bImageOverride)
    {
        record.nSize = *pnSize;
        record.sha256 = CSha256::Of(*ppData, *pnSize);
    }
    else if (!FindResourceRecord(BuildInfo::kImageResourceType, BuildInfo::kImageResourceId,
                                 record))
    {
        strFault = "The program holds no record of the image it was built with.";
        return false;
    }
    if (*ppData == nullptr || *pnSize == 0)
    {
        strFault = "Its firmware image is missing.";
        return false;
    }
    if (*pnSize != record.nSize)
    {
        strFault = "Its firmware image holds " + std::to_string(*pnSize) + " bytes where " +
                   std::to_string(record.nSize) + " were built in.";
        return false;
    }
    if (CSha256::Of(*ppData, *pnSize) != record.sha256)
    {
        strFault = "Its firmware image differs from the one it was built with (SHA-256 " +
                   CSha256::ToHex(record.sha256) + ").";
        return false;
    }
    return true;
}

void CLoader::StreamImage(const unsigned char* pData, std::uint32_t nSize)
{
    const std::uint32_t nBaud = static_cast<std::uint32_t>(m_pState->GetBaudRate());
    const std::uint32_t nDelayMs = static_cast<std::uint32_t>(m_pState->GetChunkDelay());
    const std::uint32_t nBytesPerSecond = nBaud / kBitsPerByte;

    // Seconds one chunk spends on the wire. A rate below 10 bit/s has no meaningful estimate;
    // its wire time counts as nothing rather than a division by zero.
    const float fChunkSeconds =
        nBytesPerSecond == 0 ? 0.0f
                             : ToSingle(ToDouble(kChunkSize) / (ToDouble(nBaud) / kBitsPerByte));
    m_pState->SetProgressTotal(nSize);

    // The estimate in whole seconds: the pauses (a 32-bit product) plus the time on the wire,
    // each truncated; then scaled by the factor.
    const std::uint32_t nPauseSeconds = nDelayMs * (nSize / kChunkSize) / 1000;
    const std::uint32_t nWireSeconds = nBytesPerSecond == 0 ? 0 : nSize / nBytesPerSecond;
    const double dScaledEstimate = ToDouble(nPauseSeconds + nWireSeconds) * double{kTimeFactor};
    m_pState->SetSecondsLeft(static_cast<std::uint32_t>(ToSingle(dScaledEstimate)));

    // What each full chunk takes off the estimate, accumulated in single precision.
    const double dSecondsPerChunk =
        (ToDouble(nDelayMs) / 1000 + double{fChunkSeconds}) * double{kTimeFactor};
    float fElapsed = 0.0f;

    std::uint32_t nOffset = 0;
    std::array<unsigned char, kChunkSize> chunk{};
    while (nOffset < nSize)
    {
        const std::uint32_t nRemaining = nSize - nOffset;
        m_bImageStarted = true;
        if (nRemaining < kChunkSize)
        {
            // The tail goes out at once, without a pause, and ends the estimate.
            m_pLink->WriteBytes(pData + nOffset, static_cast<int>(nRemaining));
            CheckWrites();
            m_bImageComplete = true;
            m_pState->SetProgress(m_pState->GetProgress() + nRemaining);
            m_pState->SetSecondsLeft(0);
            return;
        }
        std::memcpy(chunk.data(), pData + nOffset, kChunkSize);
        nOffset += kChunkSize;
        m_pLink->WriteBytes(chunk.data(), static_cast<int>(kChunkSize));
        CheckWrites();
        if (nOffset == nSize)
        {
            m_bImageComplete = true;
        }
        Wait(nDelayMs);
        m_pState->SetProgress(nOffset);
        fElapsed = ToSingle(dSecondsPerChunk + double{fElapsed});
        const float fLeft = ToSingle(dScaledEstimate - double{fElapsed});
        m_pState->SetSecondsLeft(fLeft > 0.0f ? static_cast<std::uint32_t>(fLeft) : 0);
    }
}

void CLoader::RequireCompleteWrites(bool bRequire)
{
    m_bRequireCompleteWrites = bRequire;
    m_pLink->TakeWriteFailure(); // what failed before is not this step's concern
}

void CLoader::CheckWrites()
{
    CheckConnection();
    if (m_pLink->TakeWriteFailure() && m_bRequireCompleteWrites)
    {
        throw SConnectionLost{};
    }
}

void CLoader::RequestStop()
{
    m_waiter.Stop();
}

void CLoader::WaitAfterLine(CThreadWaiter& waiter, unsigned nMilliseconds)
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

void CLoader::Wait(unsigned nMilliseconds)
{
    WaitAfterLine(m_waiter, nMilliseconds);
    if (m_waiter.IsStopped())
    {
        throw SStopRequested{};
    }
    CheckConnection();
}

void CLoader::WaitThroughStop(unsigned nMilliseconds)
{
    CThreadWaiter waiter; // the loader's own one answers every wait at once once it is stopped
    WaitAfterLine(waiter, nMilliseconds);
    CheckConnection();
}

void CLoader::SendLine(const std::string& strLine)
{
    m_pLink->WriteLine(strLine);
    CheckWrites();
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
