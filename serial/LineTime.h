#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// How long bytes take on the line: 10 bits each (start, 8 data, stop) at the line's rate,
// rounded up to the microsecond. 0 for a rate of 0 (no line to time).
inline std::chrono::microseconds LineTime(std::size_t nBytes, std::uint32_t nRate)
{
    constexpr std::uint64_t kBitsPerByte = 10;
    if (nRate == 0)
    {
        return std::chrono::microseconds(0);
    }
    const std::uint64_t nBits = static_cast<std::uint64_t>(nBytes) * kBitsPerByte;
    return std::chrono::microseconds((nBits * 1000000 + nRate - 1) / nRate);
}

// The bound of one device write: the driver takes the bytes, and the line can carry them, within
// a second, or the write fails.
inline constexpr std::chrono::milliseconds kWriteBound{1000};
