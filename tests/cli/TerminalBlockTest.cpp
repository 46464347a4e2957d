// What is written once on a terminal is broken to its width at blanks, so that the terminal never
// wraps a line in the middle of a word, and no line is ever wider than the width.
#include "TerminalBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct SWrapCase
{
    const char* name;
    const char* text;
    std::size_t nWidth;
    std::vector<std::string> lines;
};

void PrintTo(const SWrapCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class WrapToWidthTest : public ::testing::TestWithParam<SWrapCase>
{
};

TEST_P(WrapToWidthTest, BreaksAtBlanksWithinTheWidth)
{
    const SWrapCase& c = GetParam();
    const std::vector<std::string> lines = WrapToWidth(c.text, c.nWidth);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines)
    {
        EXPECT_LE(line.size(), c.nWidth) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    TerminalBlock, WrapToWidthTest,
    ::testing::Values(
        SWrapCase{"fits", "COM7: unit 1", 12, {"COM7: unit 1"}},
        SWrapCase{"at_the_last_blank", "one two three", 7, {"one two", "three"}},
        // An indented line keeps its indentation rather than breaking inside it.
        SWrapCase{"indented",
                  "  Record: /tmp/a/record.csv (3)",
                  12,
                  {"  Record:", "/tmp/a/recor", "d.csv (3)"}},
        SWrapCase{"a_word_wider_than_the_width", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        SWrapCase{"line_ends_kept", "a\nb c d", 3, {"a", "b c", "d"}}),
    [](const ::testing::TestParamInfo<SWrapCase>& param) { return std::string(param.param.name); });
} // namespace
