#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsim
{

// Incremental SHA-256 (FIPS 180-4), used to fingerprint the pass-through stream and the HEX text
// that the device's loader receives, so that a test can compare them with what it sent.
//
// Threading: one object belongs to one thread at a time; no shared state.
class CSha256
{
public:
    CSha256();

    void Update(const void* pData, std::size_t nLength);
    void Update(std::string_view strData) { Update(strData.data(), strData.size()); }

    // Digest of everything fed so far, as 64 lower-case hex digits. Does not disturb the running
    // state, so the digest of a growing stream can be taken at any point.
    std::string HexDigest() const;

    // One-shot helper.
    static std::string Of(std::string_view strData);

private:
    void Compress(const std::uint8_t* pBlock);

    std::array<std::uint32_t, 8> m_state{};
    std::array<std::uint8_t, 64> m_block{};
    std::size_t m_nBlockUsed = 0;
    std::uint64_t m_nTotalBytes = 0;
};

} // namespace tsim
