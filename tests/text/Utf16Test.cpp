#include "Utf16.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
// One text in its three forms. A case whose UTF-8 is damaged reads as the text with U+FFFD where
// the damage was; its way back is then the repaired UTF-8.
struct STextCase
{
    const char* name;
    std::string strUtf8;
    std::u16string strUtf16;
    std::u32string strCodePoints;
    std::string strBack; // the UTF-8 that the UTF-16 converts back to
};

void PrintTo(const STextCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

const std::string kReplacement = "\xEF\xBF\xBD";

class Utf8Text : public ::testing::TestWithParam<STextCase>
{
};

TEST_P(Utf8Text, ConvertsToUtf16AndWideAndBack)
{
    const STextCase& c = GetParam();
    EXPECT_EQ(Utf8ToUtf16(c.strUtf8), c.strUtf16);
    EXPECT_EQ(Utf16ToUtf8(c.strUtf16), c.strBack);

    // The platform's wide text: UTF-16 units on Windows, code points where wchar_t has 32 bits.
    std::wstring strWide;
    if constexpr (sizeof(wchar_t) == 2)
    {
        strWide.assign(c.strUtf16.begin(), c.strUtf16.end());
    }
    else
    {
        strWide.assign(c.strCodePoints.begin(), c.strCodePoints.end());
    }
    EXPECT_EQ(Utf8ToWide(c.strUtf8), strWide);
    EXPECT_EQ(WideToUtf8(strWide), c.strBack);
}

INSTANTIATE_TEST_SUITE_P(
    Utf16, Utf8Text,
    ::testing::Values(STextCase{"Empty", "", u"", U"", ""},
                      STextCase{"Ascii", "COM7 (ttyUSB0)", u"COM7 (ttyUSB0)", U"COM7 (ttyUSB0)",
                                "COM7 (ttyUSB0)"},
                      STextCase{"NulInside", std::string("a\0b", 3), std::u16string(u"a\0b", 3),
                                std::u32string(U"a\0b", 3), std::string("a\0b", 3)},
                      // Two, three and four bytes: e acute, the euro sign, and beyond the BMP a
                      // pair of surrogates, up to the last code point there is.
                      STextCase{"TwoAndThreeBytes", "\xC3\xA9 \xE2\x82\xAC", u"\u00E9 \u20AC",
                                U"\u00E9 \u20AC", "\xC3\xA9 \xE2\x82\xAC"},
                      STextCase{"BeyondTheBmp", "x\xF0\x9F\x98\x80y", u"x\xD83D\xDE00y",
                                U"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
                      STextCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", U"\U0010FFFF",
                                "\xF4\x8F\xBF\xBF"},
                      // Damaged UTF-8: each piece that cannot be read is one replacement character,
                      // and the byte that broke a sequence starts the next one.
                      STextCase{"StrayContinuationByte", "a\x80z", u"a\xFFFDz", U"a\uFFFDz",
                                "a" + kReplacement + "z"},
                      STextCase{"CutOffBeforeAGoodCharacter",
                                "\xE2\x82"
                                "A",
                                u"\xFFFD"
                                "A",
                                U"\uFFFD"
                                "A",
                                kReplacement + "A"},
                      STextCase{"CutOffAtTheEnd", "ok\xF0\x9F\x98", u"ok\xFFFD", U"ok\uFFFD",
                                "ok" + kReplacement},
                      STextCase{"OverlongSlash", "\xC0\xAF", u"\xFFFD\xFFFD", U"\uFFFD\uFFFD",
                                kReplacement + kReplacement},
                      STextCase{"OverlongThreeBytes", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD",
                                U"\uFFFD\uFFFD\uFFFD", kReplacement + kReplacement + kReplacement},
                      STextCase{"EncodedSurrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD",
                                U"\uFFFD\uFFFD\uFFFD", kReplacement + kReplacement + kReplacement},
                      STextCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80",
                                u"\xFFFD\xFFFD\xFFFD\xFFFD", U"\uFFFD\uFFFD\uFFFD\uFFFD",
                                kReplacement + kReplacement + kReplacement + kReplacement},
                      STextCase{"NeverALeadByte", "\xF5\xFF", u"\xFFFD\xFFFD", U"\uFFFD\uFFFD",
                                kReplacement + kReplacement}),
    [](const ::testing::TestParamInfo<STextCase>& testCase) {
        return std::string(testCase.param.name);
    });

// UTF-16 that no UTF-8 text gives: surrogates without their partner.
struct SUnitsCase
{
    const char* name;
    std::u16string strUtf16;
    std::string strUtf8;
};

void PrintTo(const SUnitsCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class Utf16Units : public ::testing::TestWithParam<SUnitsCase>
{
};

TEST_P(Utf16Units, HalfPairsBecomeReplacementCharacters)
{
    const SUnitsCase& c = GetParam();
    EXPECT_EQ(Utf16ToUtf8(c.strUtf16), c.strUtf8);
    if constexpr (sizeof(wchar_t) == 2)
    {
        EXPECT_EQ(WideToUtf8(std::wstring(c.strUtf16.begin(), c.strUtf16.end())), c.strUtf8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Utf16, Utf16Units,
    ::testing::Values(SUnitsCase{"HighAlone", std::u16string{0xD83D, u'A'}, kReplacement + "A"},
                      SUnitsCase{"LowAlone", std::u16string{u'A', 0xDE00}, "A" + kReplacement},
                      SUnitsCase{"HighAtTheEnd", std::u16string{u'A', 0xD83D}, "A" + kReplacement},
                      SUnitsCase{"PairReversed", std::u16string{0xDE00, 0xD83D},
                                 kReplacement + kReplacement},
                      SUnitsCase{"TwoHighsThenALow", std::u16string{0xD83D, 0xD83D, 0xDE00},
                                 kReplacement + "\xF0\x9F\x98\x80"}),
    [](const ::testing::TestParamInfo<SUnitsCase>& testCase) {
        return std::string(testCase.param.name);
    });

// Where wchar_t has 32 bits, a value that is no code point is damaged text too.
TEST(Utf16, WideValuesThatAreNoCodePointAreReplaced)
{
    if constexpr (sizeof(wchar_t) == 4)
    {
        const std::wstring strWide{L'a', static_cast<wchar_t>(0xD800),
                                   static_cast<wchar_t>(0x110000), L'b'};
        EXPECT_EQ(WideToUtf8(strWide), "a" + kReplacement + kReplacement + "b");
    }
    else
    {
        GTEST_SKIP() << "wchar_t holds UTF-16 here";
    }
}
} // namespace
