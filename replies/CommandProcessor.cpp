#include "CommandProcessor.h"

#include "LoadState.h"
#include "ReceiverCommands.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace
{

// Where a version field ends.
enum class EStop
{
    LineFeed,     // banner lines of the older devices
    Comma,        // the next field of a version reply
    CommaOrBrace, // as Comma, and also any byte 0x7B..0x7F
};

constexpr int kAfterBanner = -1;  // start right after the banner found
constexpr int kTypeUnchanged = 0; // the rule leaves the device type alone

// One identification rule. A version rule collects up to nLimit bytes from nStart (counted from
// the banner's first byte) until a stop byte; a mode rule (nMode != 0) only records the mode.
struct SIdentifyRule
{
    // The rule matches when any of these is in the text; when several are, the first in this
    // order is the one the version is collected after.
    std::array<std::string_view, 3> banners;
    int nStart;
    EStop stop;
    std::size_t nLimit;
    int nDeviceType;
    int nMode;
};

constexpr std::size_t kBannerLimit = 5;
constexpr std::size_t kFieldLimit = 10;
constexpr std::size_t kLongFieldLimit = 15;

// Every rule is tried in this order and every match takes effect, so when one chunk holds several
// banners the later rule's version, type and mode are the ones that stay. The banner lines of
// rules 1, 2 and 4 start at the banner's final space, so their version text begins with it; rule
// 3 skips ten bytes after its banner.
// clang-format off
constexpr SIdentifyRule kRules[] = {
    {{"BROVA Gyro Version "},    18,           EStop::LineFeed,     kBannerLimit,    kTypeUnchanged, 0},
    {{"Tarnex Version "},        14,           EStop::LineFeed,     kBannerLimit,    kTypeUnchanged, 0},
    {{"QEL "},                   14,           EStop::LineFeed,     kBannerLimit,    kTypeUnchanged, 0},
    {{"Morlank Version "},       15,           EStop::LineFeed,     kBannerLimit,    kTypeUnchanged, 0},
    {{"$KOVIT,VERSION,"},        kAfterBanner, EStop::Comma,        kFieldLimit,     kTypeUnchanged, 0},
    {{"$>JVERSION,KD476x,", "$>JVERSION,D393,", "$>JVERSION,D658,"},
                                 kAfterBanner, EStop::Comma,        kLongFieldLimit, 6,              0},
    {{"$>JVERSION,T915,"},       kAfterBanner, EStop::CommaOrBrace, kLongFieldLimit, 4,              0},
    {{"$>JVERSION,MQD,"},        kAfterBanner, EStop::Comma,        kFieldLimit,     1,              0},
    {{"$>JVERSION,M862,"},       kAfterBanner, EStop::Comma,        kFieldLimit,     1,              0},
    {{"$>JVERSION,M574M,"},      kAfterBanner, EStop::Comma,        kFieldLimit,     2,              0},
    {{"$>JVERSION,KP282,"},      kAfterBanner, EStop::Comma,        kFieldLimit,     2,              0},
    {{"$>JVERSION,KP615,"},      kAfterBanner, EStop::Comma,        kFieldLimit,     2,              0},
    {{"$>JVERSION,K740,"},       kAfterBanner, EStop::Comma,        kFieldLimit,     2,              0},
    {{"$>JVERSION,TOLVAN_N2K,"}, kAfterBanner, EStop::Comma,        kFieldLimit,     3,              0},
    {{ReceiverReply::kN2kModeReply},    0,     EStop::Comma,        0,               kTypeUnchanged, 1},
    {{ReceiverReply::kSerialModeReply}, 0,     EStop::Comma,        0,               kTypeUnchanged, 2},
    {{"$>JVERSION,N2K,"},        kAfterBanner, EStop::Comma,        kFieldLimit,     5,              0},
};
// clang-format on

// Whether a version reply's model word is one that a rule above names.
bool IsKnownModel(std::string_view model)
{
    for (const SIdentifyRule& rule : kRules)
    {
        for (const std::string_view banner : rule.banners)
        {
            if (banner.size() > ReceiverReply::kVersionReply.size() + 1 &&
                banner.starts_with(ReceiverReply::kVersionReply) &&
                banner.substr(ReceiverReply::kVersionReply.size(),
                              banner.size() - ReceiverReply::kVersionReply.size() - 1) == model)
            {
                return true;
            }
        }
    }
    return false;
}

// The device's model as its version reply or banner names it: the model word of a version reply,
// the banner's words otherwise ("BROVA Gyro Version").
std::string ModelOfBanner(std::string_view banner)
{
    constexpr std::string_view kReply = ReceiverReply::kVersionReply;
    if (banner.starts_with(kReply))
    {
        banner.remove_prefix(kReply.size());
    }
    while (!banner.empty() && (banner.back() == ',' || banner.back() == ' '))
    {
        banner.remove_suffix(1);
    }
    return std::string(banner);
}

bool IsStopByte(EStop stop, unsigned char byte)
{
    switch (stop)
    {
    case EStop::LineFeed:
        return byte == '\n';
    case EStop::Comma:
        return byte == ',';
    case EStop::CommaOrBrace:
        return byte == ',' || (byte >= 0x7B && byte <= 0x7F);
    }
    return false;
}

} // namespace

CCommandProcessor::CCommandProcessor(CLoadState* pState)
    : m_pState(pState)
{
    m_infoParser.SetState(pState);
    m_showParser.SetState(pState);
    m_dispatcher.Register(&m_infoParser);
    m_dispatcher.Register(&m_showParser);
}

void CCommandProcessor::OnReceive(std::string strChunk)
{
    for (const char ch : strChunk)
    {
        m_dispatcher.FeedByte(static_cast<unsigned char>(ch));
    }
    CollectDeviceReply(strChunk);
    Identify(std::move(strChunk));
}

void CCommandProcessor::CollectDeviceReply(const std::string& strChunk)
{
    if (m_pState == nullptr)
    {
        return;
    }
    constexpr std::string_view kReply = ReceiverReply::kVersionReply;
    std::size_t nAt = 0;
    while (nAt < strChunk.size())
    {
        if (!m_bInReply)
        {
            const std::size_t nFound = strChunk.find(kReply, nAt);
            if (nFound == std::string::npos)
            {
                return;
            }
            m_strReply.clear();
            m_bInReply = true;
            nAt = nFound;
        }
        const std::size_t nEnd = strChunk.find_first_of("\r\n", nAt);
        const std::size_t nTake = (nEnd == std::string::npos ? strChunk.size() : nEnd) - nAt;
        m_strReply.append(
            strChunk, nAt,
            std::min(nTake, kDeviceReplyLimit - std::min(kDeviceReplyLimit, m_strReply.size())));
        m_pState->SetDeviceReply(m_strReply);
        if (nEnd == std::string::npos)
        {
            return;
        }
        m_bInReply = false;
        nAt = nEnd + 1;
    }
}

void CCommandProcessor::Identify(std::string strText)
{
    if (m_pState == nullptr)
    {
        return;
    }
    for (const SIdentifyRule& rule : kRules)
    {
        std::string_view banner;
        std::size_t nFound = std::string::npos;
        for (const std::string_view candidate : rule.banners)
        {
            if (!candidate.empty())
            {
                nFound = strText.find(candidate);
                if (nFound != std::string::npos)
                {
                    banner = candidate;
                    break;
                }
            }
        }
        if (nFound == std::string::npos)
        {
            continue;
        }
        if (rule.nMode != 0)
        {
            m_pState->SetModeOrPort(rule.nMode);
            continue;
        }

        // The first byte may lie beyond the chunk (rule 3, or a banner at its very end): the
        // firmware is then known with an empty version.
        const std::size_t nFirst =
            nFound +
            (rule.nStart == kAfterBanner ? banner.size() : static_cast<std::size_t>(rule.nStart));
        std::string strVersion;
        for (std::size_t nPos = nFirst; nPos < strText.size() && strVersion.size() < rule.nLimit;
             ++nPos)
        {
            const unsigned char byte = static_cast<unsigned char>(strText[nPos]);
            if (IsStopByte(rule.stop, byte))
            {
                break;
            }
            strVersion.push_back(static_cast<char>(byte));
        }
        Publish(strVersion, rule.nDeviceType, ModelOfBanner(banner));
    }
    IdentifyUnknownModel(strText);
}

void CCommandProcessor::IdentifyUnknownModel(const std::string& strText)
{
    // A version reply names its model in its first field. A model that no rule above knows is
    // plainly another product: it is recorded as one, so that the loader refuses it, rather than
    // left unrecorded, which would make it look like a device without working firmware.
    constexpr std::string_view kReply = ReceiverReply::kVersionReply;
    for (std::size_t nFound = strText.find(kReply); nFound != std::string::npos;
         nFound = strText.find(kReply, nFound + 1))
    {
        const std::size_t nModel = nFound + kReply.size();
        const std::size_t nComma = strText.find(',', nModel);
        if (nComma == std::string::npos)
        {
            return; // the model word is cut off by the end of the chunk: nothing can be said
        }
        if (IsKnownModel(std::string_view(strText).substr(nModel, nComma - nModel)))
        {
            continue;
        }
        std::string strVersion;
        for (std::size_t nPos = nComma + 1;
             nPos < strText.size() && strText[nPos] != ',' && strVersion.size() < kFieldLimit;
             ++nPos)
        {
            strVersion.push_back(strText[nPos]);
        }
        Publish(strVersion, CLoadState::kDeviceTypeUnknownModel,
                strText.substr(nModel, nComma - nModel));
        return;
    }
}

void CCommandProcessor::Publish(const std::string& strVersion, int nDeviceType,
                                const std::string& strModel)
{
    // The flag comes last: a reader on another thread that sees it raised finds the version text,
    // the model and the device type that go with it.
    m_pState->SetFirmware(strVersion);
    m_pState->SetDeviceModel(strModel);
    if (nDeviceType != kTypeUnchanged)
    {
        m_pState->SetDeviceType(nDeviceType);
    }
    m_pState->SetFirmwareKnown(true);
}
