/*
 * Checks how a command line is cut into tokens, how tokens are read as key and value pairs, and
 * how the -com pair ends up in the load state. The input arrives either as one raw line or as an
 * argument list, and both routes must give the same port. Tables of cases drive the tokenizing and
 * -com tests, while the pair cursor has tests of its own because its result depends on the order
 * of calls.
 */
#include "CommandLine.h"
#include "LoadState.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace
{

using Tokens = std::vector<std::string>;

// One raw line with both results expected from it: the line after trimming at its ends, and the
// tokens cut from it.
struct STokenCase
{
    const char* name;
    std::string raw;
    std::string trimmed;
    Tokens tokens;
};

// Test logs name each case, not its bytes.
void PrintTo(const STokenCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// The empty fixture carries the parameter type and the suite name by which the test body and its
// table of cases find each other.
class Tokenizing : public testing::TestWithParam<STokenCase>
{
};

TEST_P(Tokenizing, CutsOnlyAtBlanks)
{
    const CCommandLine commandLine(GetParam().raw);
    // Trimming touches only the ends: runs of blanks inside the line stay in the text and
    // disappear only in the token list.
    EXPECT_EQ(commandLine.GetCommandLine(), GetParam().trimmed);
    EXPECT_EQ(commandLine.GetTokens(), GetParam().tokens);
}

// The lambda at the end turns each case's name into part of the test's name, so names must be
// unique and made of letters and digits. The cases depend on position: a tab ends an unquoted tool
// path, but after the path only a blank separates, so "-com\t5" stays one token.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Tokenizing,
    testing::Values(
        STokenCase{"PathOnly", "tarvold", "tarvold", {"tarvold"}}, STokenCase{"Empty", "", "", {}},
        STokenCase{"OnlyWhiteSpace", " \t\r\n\v\f ", "", {}},
        STokenCase{"TrimsAllSixWhiteSpaces",
                   "\t\r\n\v\f tarvold -com 5 \f\v\n\r\t",
                   "tarvold -com 5",
                   {"tarvold", "-com", "5"}},
        STokenCase{"SeveralBlanks",
                   "tarvold   -com    5",
                   "tarvold   -com    5",
                   {"tarvold", "-com", "5"}},
        STokenCase{
            "TabIsNoSeparator", "tarvold -com\t5", "tarvold -com\t5", {"tarvold", "-com\t5"}},
        // The tool's path is one token by the platform's rule: a quoted one runs to its closing
        // quote, any other to the first blank or tab. After it, quotation marks mean nothing.
        STokenCase{"QuotedPathIsOneToken",
                   "\"C:\\Program Files\\tarvold.exe\" -com 5",
                   "\"C:\\Program Files\\tarvold.exe\" -com 5",
                   {"\"C:\\Program Files\\tarvold.exe\"", "-com", "5"}},
        STokenCase{"QuotedPathWithoutBlanks",
                   "\"C:\\Tools\\tarvold.exe\" -com 5",
                   "\"C:\\Tools\\tarvold.exe\" -com 5",
                   {"\"C:\\Tools\\tarvold.exe\"", "-com", "5"}},
        STokenCase{"TextRightAfterTheClosingQuote",
                   "\"C:\\My Tools\\tarvold.exe\"-com 5",
                   "\"C:\\My Tools\\tarvold.exe\"-com 5",
                   {"\"C:\\My Tools\\tarvold.exe\"", "-com", "5"}},
        STokenCase{"PathWithoutClosingQuoteTakesTheLine",
                   "\"C:\\My Tools\\tarvold.exe -com 5",
                   "\"C:\\My Tools\\tarvold.exe -com 5",
                   {"\"C:\\My Tools\\tarvold.exe -com 5"}},
        STokenCase{"UnquotedPathEndsAtATab",
                   "tarvold.exe\t-com 5",
                   "tarvold.exe\t-com 5",
                   {"tarvold.exe", "-com", "5"}},
        STokenCase{"QuotesInArgumentsMeanNothing",
                   "tarvold -com \"5 6\"",
                   "tarvold -com \"5 6\"",
                   {"tarvold", "-com", "\"5", "6\""}}),
    [](const testing::TestParamInfo<STokenCase>& testCase) { return testCase.param.name; });

// The line gives six tokens. Token 0 is the tool path, tokens 1 and 2 form the first pair, 3 and 4
// the second, and token 5 has no partner. The object keeps its place between calls, so the order
// of the calls below matters.
TEST(CommandLine, PairsAreReadAfterTheToolPath)
{
    CCommandLine commandLine("tarvold -a 1 -b 2 -c");
    // A marker value shows whether a call wrote to its outputs.
    std::string strKey = "unset";
    std::string strValue = "unset";

    ASSERT_TRUE(commandLine.GetFirstPair(strKey, strValue));
    EXPECT_EQ(strKey, "-a");
    EXPECT_EQ(strValue, "1");
    ASSERT_TRUE(commandLine.GetNextPair(strKey, strValue));
    EXPECT_EQ(strKey, "-b");
    EXPECT_EQ(strValue, "2");
    EXPECT_FALSE(commandLine.GetNextPair(strKey, strValue)) << "a last key alone is not read";
    EXPECT_EQ(strKey, "-b") << "outputs untouched";
    EXPECT_EQ(strValue, "2");
    // Asking again past the end must keep failing rather than wrap round to the first pair.
    EXPECT_FALSE(commandLine.GetNextPair(strKey, strValue));

    // Starting over reads the first pair again.
    ASSERT_TRUE(commandLine.GetFirstPair(strKey, strValue));
    EXPECT_EQ(strKey, "-a");
}

// A pair needs the path plus two more tokens. The three lines give 0, 1 and 2 tokens, so both
// calls must fail and leave the outputs as they were.
TEST(CommandLine, FewerThanThreeTokensHaveNoPair)
{
    for (const char* pszLine : {"", "tarvold", "tarvold -com"})
    {
        CCommandLine commandLine(pszLine);
        std::string strKey = "unset";
        std::string strValue = "unset";
        EXPECT_FALSE(commandLine.GetFirstPair(strKey, strValue)) << pszLine;
        EXPECT_FALSE(commandLine.GetNextPair(strKey, strValue)) << pszLine;
        EXPECT_EQ(strKey, "unset");
        EXPECT_EQ(strValue, "unset");
    }
}

// A new object already stands behind the tool path, so a loop may start with GetNextPair and still
// get the first pair.
TEST(CommandLine, NextPairWithoutFirstStartsAtTokenOne)
{
    CCommandLine commandLine("tarvold -com 5");
    std::string strKey;
    std::string strValue;
    ASSERT_TRUE(commandLine.GetNextPair(strKey, strValue));
    EXPECT_EQ(strKey, "-com");
    EXPECT_EQ(strValue, "5");
}

TEST(CommandLine, ArgumentListIsJoinedWithSingleBlanksAfterTheWholePath)
{
    // The count of 5 includes the closing null pointer, so a null entry must be tolerated. The
    // empty argument adds no text but still gets its separator, which is why two blanks stand
    // before the 7 in the joined line and why the tokens skip it.
    const char* const argv[] = {"/usr/bin/tarvold", "-com", "", "7", nullptr};
    const CCommandLine commandLine(5, argv);
    EXPECT_EQ(commandLine.GetCommandLine(), "/usr/bin/tarvold -com  7");
    EXPECT_EQ(commandLine.GetTokens(), (Tokens{"/usr/bin/tarvold", "-com", "7"}));

    // The path has a blank and no quotes, yet it stays one token because the argument list already
    // marks where it ends. The line end after the 7 is trimmed away as on a raw line.
    const char* const spaced[] = {"/opt/My Tools/tarvold", "-com", "7\r\n"};
    EXPECT_EQ(CCommandLine(3, spaced).GetTokens(), (Tokens{"/opt/My Tools/tarvold", "-com", "7"}));

    // With a count of zero the null array must not be read.
    EXPECT_TRUE(CCommandLine(0, nullptr).GetTokens().empty());
}

struct SComCase
{
    const char* name;
    std::string raw; // the whole raw line, tool path first
    // A stored -1 looks the same as nothing stored, because the state's field starts at -1.
    int modeOrPort;  // GetModeOrPort() afterwards; -1: no port stored
};

// Test logs name each case, not its bytes.
void PrintTo(const SComCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class ComOption : public testing::TestWithParam<SComCase>
{
};

// Each case gets a new state, so the value read back can come only from this command line or from
// the field's starting value.
TEST_P(ComOption, StoresTheLastNonZeroPort)
{
    CLoadState state;
    CCommandLine commandLine(GetParam().raw);
    ApplyComOption(commandLine, state);
    EXPECT_EQ(state.GetModeOrPort(), GetParam().modeOrPort);
}

// Pairs are read by position. "-x -com 5" gives the pair (-x, -com) and leaves 5 alone, so no port
// is stored. With "-com 3 -com 0" the first pair stores 3 and the zero is skipped, so 3 remains. A
// number is read from the front of its token, so "3x" gives 3. A number outside the int range is
// skipped whole rather than clamped: 2147483648 is one above the largest int and leaves -1. The
// smallest int is written as a subtraction because 2147483648 doesn't fit an int literal.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ComOption,
    testing::Values(
        SComCase{"NoArguments", "tarvold", -1}, SComCase{"Plain", "tarvold -com 5", 5},
        SComCase{"UpperCaseKey", "tarvold -COM 7", 7},
        SComCase{"MixedCaseKey", "tarvold -Com 7", 7}, SComCase{"Zero", "tarvold -com 0", -1},
        SComCase{"NotANumber", "tarvold -com x", -1}, SComCase{"LoneKey", "tarvold -com", -1},
        SComCase{"TrailingLetters", "tarvold -com 3x", 3},
        SComCase{"PlusSign", "tarvold -com +4", 4}, SComCase{"Negative", "tarvold -com -2", -2},
        SComCase{"MinusOneIsNoPort", "tarvold -com -1", -1},
        SComCase{"SignWithoutDigits", "tarvold -com -", -1},
        SComCase{"LeadingZeros", "tarvold -com 0007", 7},
        SComCase{"LeadingWhiteSpaceInValue", "tarvold -com \v\f9 -x", 9},
        SComCase{"LastNonZeroWins", "tarvold -com 3 -com 5", 5},
        SComCase{"ZeroDoesNotOverride", "tarvold -com 3 -com 0", 3},
        SComCase{"KeyAtValuePosition", "tarvold -x -com 5", -1},
        SComCase{"OtherPairFirst", "tarvold -x 1 -com 5", 5},
        SComCase{"OtherKeysIgnored", "tarvold -port 5 com 6 --com 7", -1},
        SComCase{"SeveralBlanks", "tarvold -com     5", 5},
        SComCase{"TabBetween", "tarvold -com\t5", -1},
        SComCase{"TrailingWhiteSpace", "tarvold -com 5\r\n", 5},
        // A desktop shortcut quotes the path; however many blanks it has, -com is seen.
        SComCase{"PathWithOneBlank", "\"C:\\Program Files\\Tarvold\\tarvold.exe\" -com 7", 7},
        SComCase{"PathWithTwoBlanks", "\"C:\\My Tools Dir\\tarvold.exe\" -com 5", 5},
        SComCase{"QuotedPathAndAnotherPair", "\"C:\\Program Files\\tarvold.exe\" -x 1 -com 5", 5},
        SComCase{"QuotedPathKeyAtValuePosition", "\"C:\\Program Files\\tarvold.exe\" -x -com 5",
                 -1},
        SComCase{"LargestInt", "tarvold -com 2147483647", 2147483647},
        SComCase{"SmallestInt", "tarvold -com -2147483648", -2147483647 - 1},
        SComCase{"TooLargeIgnored", "tarvold -com 2147483648", -1},
        SComCase{"TooSmallIgnored", "tarvold -com -2147483649", -1},
        SComCase{"HugeIgnored", "tarvold -com 99999999999999999999999", -1},
        SComCase{"HugeKeepsEarlierPort", "tarvold -com 4 -com 99999999999", 4}),
    [](const testing::TestParamInfo<SComCase>& testCase) { return testCase.param.name; });

// The arguments as the program would receive them, with the tool path first, and the port expected
// in the state.
struct SArgvCase
{
    const char* name;
    std::vector<const char*> argv;
    int modeOrPort;
};

// Test logs name each case, not its bytes.
void PrintTo(const SArgvCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class ComOptionFromArguments : public testing::TestWithParam<SArgvCase>
{
};

// On Linux the tool's path is argv[0] whole; the other arguments are joined with blanks and pair
// up exactly as on a raw line, and an argument with blanks falls apart as a raw line would.
TEST_P(ComOptionFromArguments, PairsAsTheRawLine)
{
    const std::vector<const char*>& argv = GetParam().argv;
    CLoadState state;
    // The size serves as the count and the list has no closing null, so the constructor has to
    // stop at the count. For the empty case the count is 0 and the data pointer may be null.
    CCommandLine commandLine(static_cast<int>(argv.size()), argv.data());
    ApplyComOption(commandLine, state);
    EXPECT_EQ(state.GetModeOrPort(), GetParam().modeOrPort);
}

// Joining explains the less obvious results. "-com 6" as one argument is cut at its blank into key
// and value, giving 6. The empty arguments only add blanks between "-com" and "4", so those two
// still pair up and give 4.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ComOptionFromArguments,
    testing::Values(SArgvCase{"Plain", {"/usr/bin/tarvold", "-com", "5"}, 5},
                    SArgvCase{"Repeated", {"tarvold", "-COM", "2", "-com", "9"}, 9},
                    SArgvCase{"PathWithOneBlank", {"/opt/My Tools/tarvold", "-com", "5"}, 5},
                    SArgvCase{"PathWithTwoBlanks", {"/opt/My Own Tools/tarvold", "-com", "5"}, 5},
                    SArgvCase{"KeyAndValueInOneArgument", {"tarvold", "-com 6"}, 6},
                    SArgvCase{"EmptyArgumentsVanish", {"tarvold", "", "-com", "", "4"}, 4},
                    SArgvCase{"NoArguments", {}, -1}),
    [](const testing::TestParamInfo<SArgvCase>& testCase) { return testCase.param.name; });

} // namespace
