/*
 * Looks up the embedded image and what the build recorded of it. Both public functions use the
 * same exact match on type and id; one hands out a pointer to the linked bytes, the other copies
 * the recorded size and digest, so a caller can compare the two.
 */
#include "ResourceTable.h"

#include "BuildInfo.h"

#include <array>

#include <algorithm>

// Generated from the edition's image by tarvold_hexembed: the bytes, and what it recorded of them.
extern const unsigned char g_firmwareImage[];
extern const std::size_t g_firmwareImage_size;
extern const std::size_t g_firmwareImage_recorded_size;
extern const unsigned char g_firmwareImage_recorded_sha256[32];

namespace
{
struct SEntry
{
    std::string_view type;
    unsigned short nId;
    const unsigned char* pData;
    // Sizes are held by address because their values are defined outside this source file; they
    // are read at lookup.
    const std::size_t* pSize;
    const std::size_t* pRecordedSize;
    const unsigned char* pRecordedSha256;
};

const std::array<SEntry, 1> kTable{{
    {BuildInfo::kImageResourceType, BuildInfo::kImageResourceId, g_firmwareImage,
     &g_firmwareImage_size, &g_firmwareImage_recorded_size, g_firmwareImage_recorded_sha256},
}};

const SEntry* Find(std::string_view type, unsigned short nId)
{
    for (const SEntry& entry : kTable)
    {
        if (entry.type == type && entry.nId == nId)
        {
            return &entry;
        }
    }
    return nullptr;
}
} // namespace

bool FindResource(std::string_view type, unsigned short nId, SResource& resource)
{
    const SEntry* pEntry = Find(type, nId);
    if (pEntry == nullptr)
    {
        // Emptied so that a reused object does not keep the result of an earlier lookup.
        resource = {};
        return false;
    }
    resource.pData = pEntry->pData;
    resource.nSize = *pEntry->pSize;
    return true;
}

bool FindResourceRecord(std::string_view type, unsigned short nId, SResourceRecord& record)
{
    const SEntry* pEntry = Find(type, nId);
    if (pEntry == nullptr)
    {
        record = {};
        return false;
    }
    record.nSize = *pEntry->pRecordedSize;
    std::copy_n(pEntry->pRecordedSha256, record.sha256.size(), record.sha256.begin());
    return true;
}
