#include "ResourceTable.h"

#include "BuildInfo.h"

#include <array>

// Generated from the edition's image by tarvold_hexembed.
extern const unsigned char g_firmwareImage[];
extern const std::size_t g_firmwareImage_size;

namespace
{
struct SEntry
{
    std::string_view type;
    unsigned short nId;
    const unsigned char* pData;
    const std::size_t* pSize;
};

const std::array<SEntry, 1> kTable{{
    {BuildInfo::kImageResourceType, BuildInfo::kImageResourceId, g_firmwareImage,
     &g_firmwareImage_size},
}};
} // namespace

bool FindResource(std::string_view type, unsigned short nId, SResource& resource)
{
    for (const SEntry& entry : kTable)
    {
        if (entry.type == type && entry.nId == nId)
        {
            resource.pData = entry.pData;
            resource.nSize = *entry.pSize;
            return true;
        }
    }
    resource = {};
    return false;
}
