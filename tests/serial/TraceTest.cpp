/*
 * Checks how serial line errors become trace text: flags are worked out from two snapshots of
 * counters, turned into a list of names, and wrapped into lines that go to an installed sink. A
 * table of flag values drives the naming test, while the counter test moves one counter at a time
 * and then the five together. The sink test gathers its lines in a global list, which it clears
 * first, and puts the former sink back before it looks at the result.
 */
#include "Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct SFlagTextCase
{
    unsigned nFlags;
    const char* pszText;
};

// Readable test names in listings, instead of the bytes of the record.
void PrintTo(const SFlagTextCase& c, std::ostream* pOut)
{
    *pOut << "0x" << std::hex << c.nFlags;
}

class LineErrorText : public ::testing::TestWithParam<SFlagTextCase>
{
};

// The limit can fall inside a name: for 0xffffffff the first three names take 9 + 9 + 7 = 25
// characters, so six are left and " CE_MODE" ends as " CE_MO".
TEST_P(LineErrorText, NamesTheFlagsInOrderCutAt31Characters)
{
    const std::string text = BuildLineErrorText(GetParam().nFlags);
    EXPECT_EQ(text, GetParam().pszText);
    EXPECT_LE(text.size(), 31u);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, LineErrorText,
    ::testing::Values(SFlagTextCase{0, ""}, SFlagTextCase{kLineErrBreak, " CE_BREAK"},
                      SFlagTextCase{kLineErrTxFull, " CE_TXFULL"},
                      // Order is fixed, whatever the bit values.
                      SFlagTextCase{kLineErrRxOver | kLineErrBreak, " CE_BREAK CE_RXOVER"},
                      SFlagTextCase{kLineErrTxFull | kLineErrRxParity | kLineErrFrame,
                                    " CE_FRAME CE_RXPARITY CE_TXFULL"}, // exactly 31
                      SFlagTextCase{kLineErrMode | kLineErrIoe, " CE_IOE CE_MODE"},
                      // A name that does not fit is cut, and the ones after it are left out.
                      SFlagTextCase{0xffffffffu, " CE_BREAK CE_FRAME CE_IOE CE_MO"},
                      SFlagTextCase{kLineErrOverrun | kLineErrRxOver | kLineErrRxParity |
                                        kLineErrTxFull,
                                    " CE_OVERRUN CE_RXOVER CE_RXPARI"},
                      // Bits without a name add nothing.
                      SFlagTextCase{0x0020 | 0x0200 | kLineErrFrame, " CE_FRAME"}),
    [](const auto& testCase) {
        // The flags go into the name because test names must be unique within the suite; two cases
        // with equal flags would clash.
        char name[32];
        std::snprintf(name, sizeof name, "Flags0x%x", testCase.param.nFlags);
        return std::string(name);
    });

TEST(LineErrorFlags, EachMovedCounterRaisesItsFlag)
{
    struct SCase
    {
        std::uint32_t SLineErrorCounts::*pCounter;
        unsigned nFlag;
    };
    const SCase cases[] = {
        {&SLineErrorCounts::nFrame, kLineErrFrame},
        {&SLineErrorCounts::nOverrun, kLineErrOverrun},
        {&SLineErrorCounts::nParity, kLineErrRxParity},
        {&SLineErrorCounts::nBreak, kLineErrBreak},
        {&SLineErrorCounts::nBufferOverrun, kLineErrRxOver},
    };
    SLineErrorCounts before;
    before.nFrame = 7;
    before.nOverrun = 1;
    before.nParity = 100;
    before.nBreak = 3;
    // Starts at the top of its range, so that one more step gives 0 and a check for a larger count
    // would miss the change.
    before.nBufferOverrun = 0xffffffffu;
    EXPECT_EQ(LineErrorFlags(before, before), 0u);
    unsigned nAll = 0;
    SLineErrorCounts allMoved = before;
    for (const SCase& c : cases)
    {
        SLineErrorCounts now = before;
        now.*c.pCounter += 1; // the last one wraps round to 0, which is movement too
        EXPECT_EQ(LineErrorFlags(before, now), c.nFlag);
        allMoved.*c.pCounter += 2;
        nAll |= c.nFlag;
    }
    EXPECT_EQ(LineErrorFlags(before, allMoved), nAll);
}

// Global because the sink is a plain function pointer, which has no place to carry a list of its
// own.
std::vector<std::string> g_lines;

void Capture(const char* pszLine)
{
    g_lines.push_back(pszLine);
}

TEST(TraceSink, TakesFormattedLinesCutTo64Bytes)
{
    g_lines.clear();
    const TraceSink pPrevious = SetTraceSink(&Capture);
    TraceLine("<CE-%u>\n", 995u);
    // No flags, no line: this call must add nothing, or the count of three below fails.
    TraceLineErrors(0);
    TraceLineErrors(kLineErrFrame | kLineErrOverrun);
    TraceLine("%s", std::string(100, 'x').c_str());
    SetTraceSink(pPrevious);
    TraceLine("not captured\n");

    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[0], "<CE-995>\n");
    EXPECT_EQ(g_lines[1], "<CE- CE_FRAME CE_OVERRUN>\n");
    EXPECT_EQ(g_lines[2], std::string(63, 'x'));
}
} // namespace
