#include "Loader.h"

#include "BuildInfo.h"
#include "LoadState.h"
#include "ResourceTable.h"
#include "SerialLink.h"
#include "Sha256.h"

#include <array>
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
    : m_session(state)
    , m_pLink(&m_session.GetLink())
    , m_pState(&state)
{
    // The derived loader sets both again.
    m_pState->SetBaudRate(19200);
    m_pState->SetChunkDelay(100);
}

CLoader::~CLoader() = default;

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
        if (nRemaining < kChunkSize)
        {
            // The tail goes out at once, without a pause, and ends the estimate.
            m_pState->SetProgress(nSize);
            m_session.SendBytes(pData + nOffset, static_cast<int>(nRemaining));
            m_bImageComplete = true;
            m_pState->SetSecondsLeft(0);
            return;
        }
        std::memcpy(chunk.data(), pData + nOffset, kChunkSize);
        nOffset += kChunkSize;
        // Counted as it is handed over: a port lost in this write still got part of it.
        m_pState->SetProgress(nOffset);
        m_session.SendBytes(chunk.data(), static_cast<int>(kChunkSize));
        if (nOffset == nSize)
        {
            m_bImageComplete = true;
        }
        Wait(nDelayMs);
        fElapsed = ToSingle(dSecondsPerChunk + double{fElapsed});
        const float fLeft = ToSingle(dScaledEstimate - double{fElapsed});
        m_pState->SetSecondsLeft(fLeft > 0.0f ? static_cast<std::uint32_t>(fLeft) : 0);
    }
}
