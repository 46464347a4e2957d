#include "StatusFormat.h"

#include <gtest/gtest.h>

namespace
{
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
