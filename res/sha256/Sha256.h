#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 (FIPS 180-4) of a byte stream fed in pieces. The build records the digest of the
// embedded image with it, and the loader compares the image it is about to send against that
// record.
//
// Threading: one object per thread.
class CSha256
{
public:
    using Digest = std::array<std::uint8_t, 32>;

    CSha256();
    void Add(const void* pData, std::size_t nSize);
    // The digest of everything added; the object is then spent (Reset to reuse it).
    Digest Finish();
    void Reset();

    static Digest Of(const void* pData, std::size_t nSize);
    // Lower-case hex, 64 characters.
    static std::string ToHex(const Digest& digest);

private:
    void Compress(const std::uint8_t* pBlock);

    std::array<std::uint32_t, 8> m_state{};
    std::array<std::uint8_t, 64> m_block{};
    std::size_t m_nInBlock = 0;
    std::uint64_t m_nTotal = 0; // bytes added
};
