#pragma once

#include <cstddef>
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
