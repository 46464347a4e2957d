/*
 * Stores bytes in 256-byte pages keyed by base address, with a presence bit beside each byte, so
 * that a written zero differs from an address never written. A page appears on its first write,
 * and the ordered map lets the address searches start from either end.
 */
#include "SparseImage.h"

namespace tsim
{

void CSparseImage::Write(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nLength)
{
    for (std::size_t i = 0; i < nLength; ++i)
    {
        const std::uint32_t nAt = nAddress + std::uint32_t(i);
        SPage& page = m_pages[nAt & ~0xFFu];
        const std::size_t nOffset = nAt & 0xFFu;
        // A rewritten address takes the new byte but is counted once, so m_nBytes is the number of
        // distinct addresses.
        if (!page.present[nOffset])
        {
            page.present[nOffset] = true;
            ++m_nBytes;
        }
        page.bytes[nOffset] = pData[i];
    }
}

std::optional<std::uint8_t> CSparseImage::Read(std::uint32_t nAddress) const
{
    const auto it = m_pages.find(nAddress & ~0xFFu);
    if (it == m_pages.end() || !it->second.present[nAddress & 0xFFu])
    {
        return std::nullopt;
    }
    return it->second.bytes[nAddress & 0xFFu];
}

std::optional<std::uint32_t> CSparseImage::LowAddress() const
{
    for (const auto& [nBase, page] : m_pages)
    {
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            if (page.present[i])
            {
                return nBase + i;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> CSparseImage::HighAddress() const
{
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it)
    {
        // The test precedes the decrement, so the body sees 255 down to 0.
        for (std::uint32_t i = 256; i-- > 0;)
        {
            if (it->second.present[i])
            {
                return it->first + i;
            }
        }
    }
    return std::nullopt;
}

void CSparseImage::Clear()
{
    m_pages.clear();
    m_nBytes = 0;
}

} // namespace tsim
