#include "NameBasedId.h"

#include "Sha256.h"

#include <cstdio>

namespace
{
// This tool's namespace for the ids it makes of entries: a random UUID, fixed once, so that no
// other name-based id can be the same as one of these.
constexpr unsigned char kNamespace[16] = {0x6b, 0x1f, 0x42, 0xd3, 0x8e, 0x27, 0x4c, 0x90,
                                          0xa5, 0x3e, 0x71, 0x0c, 0xd8, 0x96, 0x2b, 0x5f};

void AddField(CSha256& hash, const std::string& strValue)
{
    // Its length first: two fields never run into each other ("ab","c" is not "a","bc").
    const std::string strLength = std::to_string(strValue.size()) + ":";
    hash.Add(strLength.data(), strLength.size());
    hash.Add(strValue.data(), strValue.size());
}
} // namespace

std::string NameBasedRecordId(const SUnitEntry& entry)
{
    CSha256 hash;
    hash.Add(kNamespace, sizeof kNamespace);
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", entry.dDurationSeconds);
    // The fields of the first schema, in its order, as its writer wrote them: an entry read from
    // either of its forms gets the same id.
    for (const std::string& strField :
         {FormatUtc(entry.start), FormatUtc(entry.end), entry.strPort, entry.strDevice,
          std::to_string(entry.nUnit), entry.strReceiverInfo,
          entry.cReceiverPort == '\0' ? std::string() : std::string(1, entry.cReceiverPort),
          entry.nReceiverRate > 0 ? std::to_string(entry.nReceiverRate) : std::string(),
          entry.strModel, entry.strVersionBefore, entry.strVersionAfter,
          std::to_string(entry.nResult), entry.strResult, std::string(entry.bPassed ? "yes" : "no"),
          std::to_string(entry.nBytesSent), std::string(duration), entry.strImageSha256,
          entry.strToolVersion})
    {
        AddField(hash, strField);
    }
    CSha256::Digest digest = hash.Finish();
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x80); // version 8
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80); // variant binary 10
    char text[40];
    char* pOut = text;
    for (std::size_t i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
        {
            *pOut++ = '-';
        }
        std::snprintf(pOut, 3, "%02x", static_cast<unsigned>(digest[i]));
        pOut += 2;
    }
    return std::string(text, pOut);
}
