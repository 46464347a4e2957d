/*
 * Feeds byte strings to a CNmeaDispatcher and checks which parsers receive which data, and what
 * the sentence record holds after the last byte. Recording parsers append (prefix, data) pairs to
 * a shared log, so one comparison covers content, order and count. Parsers are registered first,
 * then the bytes go in one at a time through FeedByte. A sentence ends at a CR when it has no
 * checksum, or at the second digit after an asterisk, where the digits must match the sum. One
 * table lists inputs with their dispatches, another lists inputs cut off midway with the expected
 * state.
 */
#include "NmeaDispatcher.h"
#include "NmeaStringParser.h"
#include "TestSentences.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace std::string_literals;
using Dispatches = std::vector<std::pair<std::string, std::string>>; // (prefix, data part)

class CRecordingParser : public CNmeaStringParser
{
public:
    // The log is borrowed, not owned, and must outlive the parser. Several parsers may share one
    // log, which then shows their calls in sequence.
    CRecordingParser(std::string strPrefix, Dispatches& log)
        : m_log(log)
    {
        // The prefix is a member of the base class, so it is assigned here and cannot go in the
        // initialiser list.
        m_strPrefix = std::move(strPrefix);
    }

    void Parse(std::string strData) override
    {
        m_log.emplace_back(m_strPrefix, std::move(strData));
    }

private:
    Dispatches& m_log;
};

// A dispatcher with a ">JI", a ">JSHOW" and a 15-byte address parser registered.
class DispatcherFixture
{
public:
    // Registration passes the addresses of members, which exist by now because the constructor
    // body runs after all of them have been built.
    DispatcherFixture()
    {
        m_dispatcher.Register(&m_info);
        m_dispatcher.Register(&m_show);
        m_dispatcher.Register(&m_long);
    }

    // May be called repeatedly: the dispatcher keeps its state between calls, so a sentence can be
    // fed in pieces. The loop goes by the string's length, so an embedded NUL is fed like another
    // byte.
    void Feed(const std::string& strBytes)
    {
        for (const char ch : strBytes)
        {
            m_dispatcher.FeedByte(static_cast<unsigned char>(ch));
        }
    }

    // Declared before the parsers that refer to it, so it is destroyed after them.
    Dispatches m_log;
    CNmeaDispatcher m_dispatcher;

private:
    CRecordingParser m_info{">JI", m_log};
    CRecordingParser m_show{">JSHOW", m_log};
    CRecordingParser m_long{"ABCDEFGHIJKLMNO", m_log};
};

struct SStreamCase
{
    // Becomes part of the test's name, so it must be unique within the table and made of letters
    // and digits.
    const char* name;
    std::string input;
    Dispatches expected;
};

// Test logs name each case, not its bytes.
void PrintTo(const SStreamCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class DispatcherStream : public testing::TestWithParam<SStreamCase>
{
};

TEST_P(DispatcherStream, DispatchesExactlyTheValidSentences)
{
    DispatcherFixture fixture;
    fixture.Feed(GetParam().input);
    EXPECT_EQ(fixture.m_log, GetParam().expected);
}

// k15 repeats the fixture's longest prefix, so an address of 15 bytes still finds its parser. k255
// is the longest data that gets through, and k256 is one byte over.
const std::string k15 = "ABCDEFGHIJKLMNO";
const std::string k255(255, 'x');
const std::string k256(256, 'x');

// A byte that abandons a sentence is used up: in "ByteThatAbandonsIsNotExamined" the "$" is the
// 16th address byte, so it starts nothing and ">JI,1" passes as noise. In the same way "*$>" takes
// "$" and ">" as checksum digits. Digits above 9 are read as the character minus 55, so 'b' gives
// 43 (0x2B) and "4b" becomes 0x6B, not 0x4B. The NUL case needs the s suffix, since a plain
// literal would stop at the NUL.
std::vector<SStreamCase> StreamCases()
{
    // ">JI,Z" sums to 0x4B and ">JI,;" to 0x2A (">JI," alone is 0x11).
    return {
        {"Checksummed", MakeSentence(">JI,A,B"), {{">JI", "A,B"}}},
        {"ShowAddress", MakeSentence(">JSHOW,THISPORT,PORTA"), {{">JSHOW", "THISPORT,PORTA"}}},
        {"UpperCaseDigits", "$>JI,Z*4B\r\n", {{">JI", "Z"}}},
        {"WrongChecksum", "$>JI,Z*4C\r\n", {}},
        {"LowerCaseLowDigit", "$>JI,Z*4b\r\n", {}},
        {"LowerCaseHighDigit", "$>JI,Z*a4\r\n", {}},
        // Lower-case 'a' reads as 0x2A, which ORed into 0x20 happens to give the right sum.
        {"LowerCaseDigitThatHappensToFit", "$>JI,;*2a\r\n", {{">JI", ";"}}},
        {"UncheckedLowerCaseAddress", "$>ji,1,2\r", {{">JI", "1,2"}}},
        {"UncheckedMixedCaseAddress", "$>jShOw,THISPORT\r\n", {{">JSHOW", "THISPORT"}}},
        {"UncheckedAddressOnly", "$>JSHOW\r", {{">JSHOW", ""}}},
        {"AsteriskRightAfterAddress", "$>JI*3D\r\n", {{">JI", ""}}},
        {"DollarInsideData", MakeSentence(">JI,a$b,$>JSHOW,c"), {{">JI", "a$b,$>JSHOW,c"}}},
        {"LineFeedInsideData", "$>JI,a\nb\r", {{">JI", "a\nb"}}},
        {"DataCutAtNul", "$>JI,a\0b\r"s, {{">JI", "a"}}},
        {"NoiseAroundSentences",
         "noise\r\n" + MakeSentence(">JI,1") + "xx*12\r\n" + MakeSentence(">JSHOW,2"),
         {{">JI", "1"}, {">JSHOW", "2"}}},
        {"UnknownAddress", MakeSentence("GPGGA,1,2"), {}},
        {"AddressIsWholeField", MakeSentence(">JIX,1") + MakeSentence(">J,1"), {}},
        {"BackToBack", MakeSentence(">JI,1") + MakeSentence(">JI,2"), {{">JI", "1"}, {">JI", "2"}}},
        {"ChecksumDigitsTakeAnyByte", "$>JI,1*$>JI,2\r", {}},
        {"CrInsideChecksum", "$>JI,1*\r\n" + MakeSentence(">JI,2"), {{">JI", "2"}}},
        {"Address15Bytes", "$" + k15 + ",d\r", {{k15, "d"}}},
        {"Address16BytesAbandoned", "$" + k15 + "P,d\r", {}},
        {"AfterAbandonedAddressNextSentenceCounts",
         "$" + k15 + "P,d\r" + MakeSentence(">JI,2"),
         {{">JI", "2"}}},
        {"ByteThatAbandonsIsNotExamined", "$" + k15 + "$>JI,1\r", {}},
        {"Data255Bytes", "$>JI," + k255 + "\r", {{">JI", k255}}},
        {"Data255BytesChecksummed", MakeSentence(">JI," + k255), {{">JI", k255}}},
        {"Data256BytesAbandoned", "$>JI," + k256 + "\r", {}},
        {"DataAbandonedByDollar", "$>JI," + k255 + "$>JI,1\r", {}},
        {"AfterAbandonedDataNextSentenceCounts",
         "$>JI," + k256 + MakeSentence(">JI,2"),
         {{">JI", "2"}}},
        // 0x80 and 0x81 both enter the sum negative; an even count cancels out again.
        {"HighBytesEvenCount", MakeSentence(">JI,\x80\x81"), {{">JI", "\x80\x81"}}},
        {"HighBytesUnchecked", "$>JI,\xC0\xFF\r", {{">JI", "\xC0\xFF"}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Dispatcher, DispatcherStream, testing::ValuesIn(StreamCases()),
                         [](const testing::TestParamInfo<SStreamCase>& testCase) {
                             return testCase.param.name;
                         });

// A byte from 0x80 up enters the sum as a negative number, and an odd count of them leaves the sum
// negative: 0x11 ^ -128 is -111 for the single 0x80. No pair of these digits reads as a negative
// value, so none can match. Lower-case digits are included because they give values above 15.
TEST(Dispatcher, OddNumberOfHighBytesFailsWhateverDigitsFollow)
{
    const std::string strHex = "0123456789ABCDEFabcdef";
    for (const std::string& strData : {"\x80"s, "a\xFF"s, "\x80\x90\xA0"s})
    {
        for (const char high : strHex)
        {
            for (const char low : strHex)
            {
                DispatcherFixture fixture;
                fixture.Feed("$>JI," + strData + "*" + high + low + "\r\n");
                EXPECT_TRUE(fixture.m_log.empty()) << "digits " << high << low;
            }
        }
    }
}

// The sentence has 23 bytes, so nDispatchAt is 21: with 20 bytes fed the log is empty, with 21 it
// has one entry. The CR and LF that follow must not dispatch it again. Splits at 0 and 23 feed
// everything in one of the two calls.
TEST(Dispatcher, SentenceSplitAnywhereIsDispatchedOnceWhenItsLastDigitArrives)
{
    const std::string strSentence = MakeSentence(">JI,1,2,3,4,5,6,7");
    const std::size_t nDispatchAt = strSentence.size() - 2; // bytes up to the second digit
    for (std::size_t nSplit = 0; nSplit <= strSentence.size(); ++nSplit)
    {
        DispatcherFixture fixture;
        fixture.Feed(strSentence.substr(0, nSplit));
        EXPECT_EQ(fixture.m_log.size(), nSplit >= nDispatchAt ? 1u : 0u) << "split at " << nSplit;
        fixture.Feed(strSentence.substr(nSplit));
        EXPECT_EQ(fixture.m_log, (Dispatches{{">JI", "1,2,3,4,5,6,7"}})) << "split at " << nSplit;
    }
}

// One sentence leaves two equal entries, because a match does not stop the search for further
// parsers. The ">JSHOW" parser between them adds nothing, and the null pointer must not disturb
// the registrations after it.
TEST(Dispatcher, EveryMatchingParserGetsTheSentenceInRegistrationOrder)
{
    Dispatches log;
    CRecordingParser first(">JI", log);
    CRecordingParser other(">JSHOW", log);
    CRecordingParser second(">JI", log);
    CNmeaDispatcher dispatcher;
    dispatcher.Register(&first);
    dispatcher.Register(nullptr); // ignored
    dispatcher.Register(&other);
    dispatcher.Register(&second);

    for (const char ch : MakeSentence(">JI,7"))
    {
        dispatcher.FeedByte(static_cast<unsigned char>(ch));
    }
    EXPECT_EQ(log, (Dispatches{{">JI", "7"}, {">JI", "7"}}));
}

// Covers both ways a sentence can end, by checksum and by CR. With nobody to take the data, the
// record must still return to idle, ready for the next "$".
TEST(Dispatcher, WithoutParsersSentencesAreDropped)
{
    CNmeaDispatcher dispatcher;
    for (const char ch : MakeSentence(">JI,7") + "$>JI,8\r")
    {
        dispatcher.FeedByte(static_cast<unsigned char>(ch));
    }
    EXPECT_EQ(dispatcher.GetSentence().state, SENTENCE_IDLE);
}

// Zero and negative numbers are real expectations in the table below, such as 0x11 ^ -128 = -111,
// so the mark for "not checked" has to be a value far outside them.
constexpr int kAny = std::numeric_limits<int>::min();

struct SStateCase
{
    const char* name;
    std::string input;
    int state;
    int length;           // kAny: not checked
    const char* address;  // nullptr: not checked
    int checksum;         // kAny: not checked
    int receivedChecksum; // kAny: not checked
};

// Test logs name each case, not its bytes.
void PrintTo(const SStateCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class DispatcherState : public testing::TestWithParam<SStateCase>
{
};

// The state is compared in every case, the other members only where the case gives a value.
TEST_P(DispatcherState, RecordFollowsTheBytes)
{
    const SStateCase& c = GetParam();
    DispatcherFixture fixture;
    fixture.Feed(c.input);
    const SNmeaSentence& s = fixture.m_dispatcher.GetSentence();
    EXPECT_EQ(s.state, c.state);
    if (c.length != kAny)
    {
        EXPECT_EQ(s.length, c.length);
    }
    if (c.address != nullptr)
    {
        EXPECT_STREQ(s.address, c.address);
    }
    if (c.checksum != kAny)
    {
        EXPECT_EQ(s.checksum, c.checksum);
    }
    if (c.receivedChecksum != kAny)
    {
        EXPECT_EQ(s.receivedChecksum, c.receivedChecksum);
    }
}

// Each input stops at the point of interest. After the comma the length is 0 again, as it now
// counts data bytes, while the sum goes on from the address: 0x11 for ">JI,". In "LowDigit" the
// sum is 0x11 ^ 'a' ^ 'b' = 0x12, so 4E does not match, yet the record goes idle and keeps 0x4E.
// In "LowerCaseDigitValue", 'f' reads as 102 - 55 = 47.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, DispatcherState,
    testing::Values(
        SStateCase{"Start", "", SENTENCE_IDLE, 0, "", 0, 0},
        SStateCase{"NoiseStaysIdle", "abc\r\n*,", SENTENCE_IDLE, kAny, nullptr, kAny, kAny},
        SStateCase{"Dollar", "x$", SENTENCE_ADDRESS, 0, nullptr, 0, kAny},
        SStateCase{"AddressUpperCased", "$>ji,", SENTENCE_DATA, 0, ">JI", 0x11, kAny},
        SStateCase{"Data", "$>JI,ab", SENTENCE_DATA, 2, ">JI", 0x11 ^ 'a' ^ 'b', kAny},
        SStateCase{"Asterisk", "$>JI,ab*", SENTENCE_CHECKSUM_HIGH, kAny, ">JI", kAny, kAny},
        SStateCase{"HighDigit", "$>JI,ab*4", SENTENCE_CHECKSUM_LOW, kAny, nullptr, kAny, 0x40},
        SStateCase{"LowDigit", "$>JI,ab*4E", SENTENCE_IDLE, kAny, nullptr, kAny, 0x4E},
        SStateCase{"LowerCaseDigitValue", "$>JI,ab*0f", SENTENCE_IDLE, kAny, nullptr, kAny, 47},
        SStateCase{"NegativeChecksum", "$>JI,\x80", SENTENCE_DATA, 1, nullptr, 0x11 ^ -128, kAny},
        SStateCase{"AddressAbandoned", "$ABCDEFGHIJKLMNOP", SENTENCE_IDLE, kAny, nullptr, kAny,
                   kAny},
        SStateCase{"NewDollarResetsRecord", "$>JI,ab*4E$", SENTENCE_ADDRESS, 0, "", 0, kAny}),
    [](const testing::TestParamInfo<SStateCase>& testCase) { return testCase.param.name; });

} // namespace
