#include "UnitGate.h"

#include <gtest/gtest.h>

#include <atomic>

// The station's flag that no unit may begin closes every gate that shares it at once, without a
// call to any port; a unit already taken goes on.
TEST(UnitGate, ASharedCloseRefusesNewUnitsAndLeavesTheHeldOneAlone)
{
    std::atomic<bool> bNoNewUnits{false};
    CUnitGate busy;
    CUnitGate idle;
    busy.ShareClose(bNoNewUnits);
    idle.ShareClose(bNoNewUnits);
    ASSERT_TRUE(busy.Take());
    EXPECT_FALSE(idle.IsClosed());

    bNoNewUnits = true;
    EXPECT_TRUE(idle.IsClosed());
    EXPECT_FALSE(idle.Take());
    EXPECT_FALSE(idle.IsHeld());
    EXPECT_TRUE(busy.IsHeld()) << "the unit under way is loaded, verified and recorded";
    busy.Release();
    EXPECT_FALSE(busy.Take());
}
