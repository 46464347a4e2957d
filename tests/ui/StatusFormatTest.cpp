#include "StatusFormat.h"

#include <gtest/gtest.h>

namespace
{
// The progress rules that the dialog and tarvold-cli both draw by.
TEST(StatusFormat, PercentIsTruncatedAndNeverDividesByZero)
{
    struct
    {
        std::uint32_t nProgress;
        std::uint32_t nTotal;
        std::uint32_t nPercent;
    } const cases[] = {
        {1999, 4000, 49},                // truncated, not rounded
        {4000, 4000, 100},               //
        {50, 6000, 0},                   // a first chunk of a larger image
        {10, 0, 0},                      // no total yet
        {50000000, 100000000, 50},       // past 42,949,672 bytes a 32-bit product would wrap
        {4294967295u, 4294967295u, 100}, //
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ProgressPercent(c.nProgress, c.nTotal), c.nPercent)
            << c.nProgress << "/" << c.nTotal;
    }
}

TEST(StatusFormat, TimeLeftIsInSecondsUpToNinetyThenInMinutes)
{
    struct
    {
        std::uint32_t nSeconds;
        const char* text;
    } const cases[] = {
        {0, "Remaining Time: 0 seconds"},
        {90, "Remaining Time: 90 seconds"},
        {91, "Remaining Time: 1 minutes 31 seconds"},
        {120, "Remaining Time: 2 minutes 0 seconds"},
        {600, "Remaining Time: 10 minutes 0 seconds"},
        // Only unsigned values reach the text: no negative or wrapped figure.
        {4294967295u, "Remaining Time: 71582788 minutes 15 seconds"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FormatTimeLeft(c.nSeconds), c.text) << c.nSeconds;
    }
}
} // namespace
