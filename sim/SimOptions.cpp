#include "SimOptions.h"

#include <algorithm>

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

bool IsFieldText(std::string_view strText)
{
    return !strText.empty() && std::all_of(strText.begin(), strText.end(), [](char c) {
        return c > ' ' && c <= '~' && c != ',' && c != '*' && c != '$';
    });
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
