#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The program's embedded resources, looked up by type and id. On Linux the bytes are linked in
// at build time; the bytes are read-only and live as long as the process.
struct SResource
{
    const unsigned char* pData = nullptr;
    std::size_t nSize = 0;
};

// False (and an empty resource) when the program holds no resource of that type and id.
bool FindResource(std::string_view type, unsigned short nId, SResource& resource);

// What the build recorded of a resource as it embedded it: its size and its SHA-256. A copy of
// the program damaged on disk, in a copy or by a scanner that removed part of it holds other
// bytes than these describe.
struct SResourceRecord
{
    std::size_t nSize = 0;
    std::array<std::uint8_t, 32> sha256{};
};

// False (and an empty record) when the build recorded no resource of that type and id.
bool FindResourceRecord(std::string_view type, unsigned short nId, SResourceRecord& record);
