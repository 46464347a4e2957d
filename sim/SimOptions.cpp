#include "SimOptions.h"

#include "Printable.h"

#include <algorithm>
#include <cstdio>

namespace tsim
{

bool IsReceiverRate(unsigned nRate)
{
    switch (nRate)
    {
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        return true;
    default:
        return false;
    }
}

bool IsReceiverPort(char cPort)
{
    return cPort == 'A' || cPort == 'B' || cPort == 'C' || cPort == 'D' || cPort == 'U';
}

bool IsDeviceText(std::string_view strText)
{
    return !strText.empty() &&
           std::all_of(strText.begin(), strText.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

namespace
{

std::string ShareText(double dShare)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", dShare);
    return text;
}

} // namespace

bool CheckOptions(const SSimOptions& options, std::string& strError)
{
    if (!IsReceiverPort(options.cPcPort))
    {
        strError = "--pc-port takes A, B, C, D or U, not \"" +
                   Printable(std::string(1, options.cPcPort)) + "\"";
        return false;
    }
    if (!IsReceiverRate(options.nPcRate))
    {
        strError = "--rate takes 4800, 9600, 19200, 38400, 57600 or 115200, not " +
                   std::to_string(options.nPcRate);
        return false;
    }
    // Written so that a NaN fails too.
    if (!(options.dCorrupt >= 0.0 && options.dCorrupt <= 1.0))
    {
        strError = "--corrupt needs a share from 0 to 1, not " + ShareText(options.dCorrupt);
        return false;
    }
    const std::pair<const char*, unsigned> counts[] = {{"--answer-after", options.nAnswerAfter},
                                                       {"--show-after", options.nShowAfter},
                                                       {"--version-after", options.nVersionAfter}};
    for (const auto& [pName, nCount] : counts)
    {
        if (nCount < 1 || nCount > kMaxQueryCount)
        {
            strError = std::string(pName) + " needs a count from 1 to " +
                       std::to_string(kMaxQueryCount) + ", not " + std::to_string(nCount);
            return false;
        }
    }
    // These go out in the version reply and into the report as text.
    const std::pair<const char*, const std::string*> texts[] = {
        {"--model", &options.strModel},
        {"--device-version", &options.strVersion},
        {"--new-version", &options.strNewVersion}};
    for (const auto& [pName, pText] : texts)
    {
        if (!IsDeviceText(*pText))
        {
            strError = std::string(pName) + " needs printable ASCII text, not \"" +
                       Printable(*pText) + "\"";
            return false;
        }
    }
    if (options.nStallAfter && options.nStallForMs == 0)
    {
        strError = "--stall-after needs --stall-for MS, how long the stall lasts";
        return false;
    }
    if (!options.nStallAfter && options.nStallForMs > 0)
    {
        strError = "--stall-for needs --stall-after N, when the stall begins";
        return false;
    }
    if (options.nStallForMs > kMaxStallMs)
    {
        strError = "--stall-for needs milliseconds from 1 to " + std::to_string(kMaxStallMs) +
                   ", not " + std::to_string(options.nStallForMs);
        return false;
    }
    return true;
}

const char* AfterUpdateName(EAfterUpdate eMode)
{
    switch (eMode)
    {
    case EAfterUpdate::Announce:
        return "announce";
    case EAfterUpdate::Silent:
        return "silent";
    case EAfterUpdate::Old:
        return "old";
    }
    return "announce";
}

std::optional<EAfterUpdate> AfterUpdateFromName(std::string_view strName)
{
    for (const EAfterUpdate eMode :
         {EAfterUpdate::Announce, EAfterUpdate::Silent, EAfterUpdate::Old})
    {
        if (strName == AfterUpdateName(eMode))
        {
            return eMode;
        }
    }
    return std::nullopt;
}

} // namespace tsim
