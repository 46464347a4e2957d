#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace tsim
{

// The device's memory as its loader builds it from data records: only the bytes that records
// wrote exist. Kept in 256-byte pages so that a whole firmware image costs little.
//
// Threading: one thread at a time.
class CSparseImage
{
public:
    // Addresses wrap at 4 GiB, as 32-bit linear addresses do.
    void Write(std::uint32_t nAddress, const std::uint8_t* pData, std::size_t nLength);
    std::optional<std::uint8_t> Read(std::uint32_t nAddress) const;

    std::uint64_t ByteCount() const { return m_nBytes; }
    std::optional<std::uint32_t> LowAddress() const;
    std::optional<std::uint32_t> HighAddress() const;
    void Clear();

private:
    struct SPage
    {
        std::array<std::uint8_t, 256> bytes{};
        std::bitset<256> present;
    };
    std::map<std::uint32_t, SPage> m_pages;
    std::uint64_t m_nBytes = 0;
};

} // namespace tsim
