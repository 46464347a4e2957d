#include "StatusFormat.h"

#include <cstdio>

std::uint32_t ProgressPercent(std::uint32_t nProgress, std::uint32_t nTotal)
{
    if (nTotal == 0)
    {
        return 0;
    }
    return static_cast<std::uint32_t>(std::uint64_t{nProgress} * 100u / nTotal);
}

std::string FormatTimeLeft(std::uint32_t nSeconds)
{
    char buffer[64];
    if (nSeconds <= 90)
    {
        std::snprintf(buffer, sizeof buffer, "Remaining Time: %u seconds", nSeconds);
    }
    else
    {
        std::snprintf(buffer, sizeof buffer, "Remaining Time: %u minutes %u seconds", nSeconds / 60,
                      nSeconds % 60);
    }
    return buffer;
}
