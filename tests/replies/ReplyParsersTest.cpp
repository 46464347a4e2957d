/*
 * Checks the parsers that receive the data part of a reply, without its address or checksum, and
 * record what they find in a CLoadState. The shared field splitter is tested first, because its
 * dropping of empty fields explains many of the later results. A parser is given its state through
 * SetState before Parse is called, and the tests then read the result back from the state. Most
 * cases sit in tables, each run with a fresh state and parser, so nothing carries over between
 * them.
 */
#include "JINmeaStringParser.h"
#include "JShowNmeaStringParser.h"
#include "LoadState.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace
{

// Opens the protected splitter to the tests.
class CSplitter : public CNmeaStringParser
{
public:
    using CNmeaStringParser::SplitFields;
};

// The delimiters are a set of single characters, not one separator string: ",;" splits at a comma
// and at a semicolon alike.
struct SSplitCase
{
    const char* name;
    std::string text;
    std::string delimiters;
    std::vector<std::string> fields;
};

// Test logs name each case, not its bytes.
void PrintTo(const SSplitCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class SplitFieldsCases : public testing::TestWithParam<SSplitCase>
{
};

// The output vector starts with an entry of its own, so a splitter that cleared or overwrote it
// would fail even in the cases that yield no fields.
TEST_P(SplitFieldsCases, AppendsTheNonEmptyRuns)
{
    const SSplitCase& c = GetParam();
    std::vector<std::string> fields{"kept"};
    CSplitter::SplitFields(c.text, fields, c.delimiters);

    std::vector<std::string> expected{"kept"}; // appends, never clears
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    EXPECT_EQ(fields, expected);
}

// A run of delimiters counts as one break, and those at either end add nothing: ",a,,b," gives
// just "a" and "b". With no delimiters the whole text is one field.
INSTANTIATE_TEST_SUITE_P(
    Parsers, SplitFieldsCases,
    testing::Values(SSplitCase{"Plain", "a,b,c", ",", {"a", "b", "c"}},
                    SSplitCase{"EmptyFieldsDropped", ",a,,b,", ",", {"a", "b"}},
                    SSplitCase{"Empty", "", ",", {}}, SSplitCase{"OnlyDelimiters", ",,,", ",", {}},
                    SSplitCase{"NoDelimiter", "THISPORT", ",", {"THISPORT"}},
                    SSplitCase{"SpacesAreData", " a , b ", ",", {" a ", " b "}},
                    SSplitCase{"SeveralDelimiters", "a,b;c;;d", ",;", {"a", "b", "c", "d"}},
                    SSplitCase{"NoDelimitersGiven", "a,b", "", {"a,b"}}),
    [](const testing::TestParamInfo<SSplitCase>& testCase) { return testCase.param.name; });

// The prefix includes ">" but not the "$" that starts the sentence. It has to equal the address
// exactly for a reply to reach its parser.
TEST(Parsers, PrefixesAreTheReplyAddresses)
{
    EXPECT_EQ(CJINmeaStringParser().GetPrefix(), ">JI");
    EXPECT_EQ(CJShowNmeaStringParser().GetPrefix(), ">JSHOW");
}

struct SInfoCase
{
    const char* name;
    std::string data;
    // Decides both checks: whether the flag is set, and whether the reply text is kept or stays
    // empty.
    bool received;
};

// Test logs name each case, not its bytes.
void PrintTo(const SInfoCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class InfoReply : public testing::TestWithParam<SInfoCase>
{
};

// Seven is a minimum, as the case with nine fields shows. The state is declared before the parser
// that gets its address, so it outlives it.
TEST_P(InfoReply, CountsOnlyWithSevenFields)
{
    CLoadState state;
    CJINmeaStringParser parser;
    parser.SetState(&state);
    parser.Parse(GetParam().data);
    EXPECT_EQ(state.IsInfoReceived(), GetParam().received);
    // A reply that counts is kept as it came, for a station's record; one that does not, is not.
    EXPECT_EQ(state.GetInfoReply(), GetParam().received ? GetParam().data : "");
}

// Only non-empty fields count: "1,2,3,,4,5,6" has seven positions but six fields, so it is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Parsers, InfoReply,
    testing::Values(SInfoCase{"SevenFields", "311,21,2.0,Rx,01,1,0", true},
                    SInfoCase{"MoreFields", "1,2,3,4,5,6,7,8,9", true},
                    SInfoCase{"SixFields", "1,2,3,4,5,6", false},
                    SInfoCase{"EmptyFieldDoesNotCount", "1,2,3,,4,5,6", false},
                    SInfoCase{"TrailingCommaDoesNotCount", "1,2,3,4,5,6,", false},
                    SInfoCase{"Empty", "", false}, SInfoCase{"OnlyCommas", ",,,,,,,,", false}),
    [](const testing::TestParamInfo<SInfoCase>& testCase) { return testCase.param.name; });

// A short reply after a good one leaves the flag set, so the flag means that a full reply has
// arrived at some time, not that the latest one was full.
TEST(Parsers, InfoReplyNeverClearsTheFlag)
{
    CLoadState state;
    CJINmeaStringParser parser;
    parser.SetState(&state);
    parser.Parse("1,2,3,4,5,6,7");
    parser.Parse("1");
    EXPECT_TRUE(state.IsInfoReceived());
}

struct SShowCase
{
    const char* name;
    std::vector<std::string> lines; // data parts, parsed in order
    int port;                       // GetReceiverPort() afterwards (5: not known)
};

// Test logs name each case, not its bytes.
void PrintTo(const SShowCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class ShowReply : public testing::TestWithParam<SShowCase>
{
};

// All lines of a case go through one parser and one state, so a case can show what a later line
// does to a port already recorded.
TEST_P(ShowReply, RecordsTheThisPortLine)
{
    CLoadState state;
    CJShowNmeaStringParser parser;
    parser.SetState(&state);
    for (const std::string& strLine : GetParam().lines)
    {
        parser.Parse(strLine);
    }
    EXPECT_EQ(state.GetReceiverPort(), GetParam().port);
}

// Ports A to D map to 0 to 3 and U to 4, while 5 is what a state that has learned nothing reports.
// Names must match exactly, including case, so "portb" and "PORTB1" are unknown. Empty fields are
// skipped: ",THISPORT,,PORTB" still reads as the setting followed by the port, giving 1. An
// unknown name does not reset the port: after PORTC, PORTZ leaves it at 2.
INSTANTIATE_TEST_SUITE_P(
    Parsers, ShowReply,
    testing::Values(
        SShowCase{"PortA", {"THISPORT,PORTA"}, 0}, SShowCase{"PortB", {"THISPORT,PORTB"}, 1},
        SShowCase{"PortC", {"THISPORT,PORTC"}, 2}, SShowCase{"PortD", {"THISPORT,PORTD,19200"}, 3},
        SShowCase{"PortU", {"THISPORT,PORTU"}, 4},
        SShowCase{"EmptyFieldBeforePort", {",THISPORT,,PORTB"}, 1},
        SShowCase{"OtherPortName", {"THISPORT,OTHER"}, 5},
        SShowCase{"PortNameInLowerCase", {"THISPORT,portb"}, 5},
        SShowCase{"PortNameWithSuffix", {"THISPORT,PORTB1"}, 5},
        SShowCase{"OtherSetting", {"BAUD,PORTA"}, 5},
        SShowCase{"SettingInLowerCase", {"thisport,PORTA"}, 5},
        SShowCase{"NoPortField", {"THISPORT"}, 5},
        SShowCase{"NoPortFieldAfterComma", {"THISPORT,"}, 5}, SShowCase{"EmptyData", {""}, 5},
        SShowCase{"LaterLineWins", {"THISPORT,PORTA", "THISPORT,PORTD"}, 3},
        SShowCase{"OtherLinesDoNotClear", {"THISPORT,PORTB", "BAUD,9600", "X"}, 1},
        SShowCase{"BadLineKeepsEarlierPort", {"THISPORT,PORTC", "THISPORT,PORTZ"}, 2}),
    [](const testing::TestParamInfo<SShowCase>& testCase) { return testCase.param.name; });

} // namespace
