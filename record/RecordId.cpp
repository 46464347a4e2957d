#include "RecordId.h"

#include <chrono>
#include <cstdio>
#include <exception>

std::uint64_t RecordIdSeed()
{
    try
    {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    catch (const std::exception&)
    {
        return static_cast<std::uint64_t>(
            std::chrono::system_clock::now().time_since_epoch().count());
    }
}

std::string MakeRecordId(std::mt19937_64& random)
{
    std::uint64_t nHigh = random();
    std::uint64_t nLow = random();
    nHigh = (nHigh & ~0xF000ull) | 0x4000ull;
    nLow = (nLow & ~(0xC000ull << 48)) | (0x8000ull << 48);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(nHigh >> 32), static_cast<unsigned>((nHigh >> 16) & 0xFFFF),
                  static_cast<unsigned>(nHigh & 0xFFFF), static_cast<unsigned>(nLow >> 48),
                  static_cast<unsigned long long>(nLow & 0xFFFFFFFFFFFFull));
    return buffer;
}
