#include "LoadStatus.h"
#include "ResultCode.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// The progress rules that the dialog and tarvold-cli both draw by.
TEST(LoadStatus, PercentIsTruncatedAndNeverDividesByZero)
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

TEST(ResultCode, ExitCodesFollowTheFinalStatus)
{
    struct
    {
        LoadStatus status;
        int nExit;
    } const table[] = {
        {STATUS_UPDATE_COMPLETE, 0},      {STATUS_INVALID_PORT, 3},
        {STATUS_DEVICE_NOT_DETECTED, 4},  {STATUS_CANNOT_REPROGRAM_PORT, 5},
        {STATUS_INCOMPATIBLE_PRODUCT, 6}, {STATUS_NO_UPDATE_REQUIRED, 7},
        {STATUS_CONNECTION_LOST, 8},      {STATUS_UPDATING_FIRMWARE, 1},
        {STATUS_NOT_CONNECTED, 1},
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(ExitCodeForStatus(row.status), row.nExit) << row.status;
    }
}
} // namespace
