#include "CommandProcessor.h"
#include "Callback.h"
#include "LoadState.h"
#include "SentenceFramer.h"
#include "TestSentences.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::string_literals;

// The numbered types in the table run from 1 to 6, so a 99 still in place shows that no rule wrote
// a type.
constexpr int kTypeUntouched = 99;
constexpr int kOtherProduct = CLoadState::kDeviceTypeUnknownModel;
const std::string kFirmwareUntouched = "untouched";

// A processor on a state prepared as a loader leaves it (mode 0), with markers that show whether
// identification wrote the firmware text and the device type.
class ProcessorFixture : public testing::Test
{
protected:
    ProcessorFixture()
    {
        m_state.SetModeOrPort(0);
        // Setting the text does not mark the firmware as known: the cases without a version expect
        // this marker and a false flag together.
        m_state.SetFirmware(kFirmwareUntouched);
        m_state.SetDeviceType(kTypeUntouched);
    }

    CLoadState m_state;
    // Declared after the state because it is built with a pointer to it; members are made in order
    // of declaration and destroyed in reverse.
    CCommandProcessor m_processor{&m_state};
};

struct SIdentifyCase
{
    const char* name;
    std::string chunk;
    bool known;
    // Each rule has its own limit and its own end characters. The Tolvan rule takes at most 10
    // characters, so "1.6.2-rc12345" becomes "1.6.2-rc12"; D393 takes up to 15. The Gyro rule
    // takes 5, counting the space it starts at, so "123456" becomes " 1234". A chunk that ends
    // early gives what there is, even an empty text, and the version still counts as known.
    std::string firmware;
    int type;
    int mode;
};

// Test logs name each case, not its bytes.
void PrintTo(const SIdentifyCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class Identification : public ProcessorFixture, public testing::WithParamInterface<SIdentifyCase>
{
};

// The four values are checked in each case, also those that should not change, so that a rule with
// an unwanted side effect is caught.
TEST_P(Identification, RecordsFirmwareTypeAndMode)
{
    const SIdentifyCase& c = GetParam();
    m_processor.Identify(c.chunk);
    EXPECT_EQ(m_state.IsFirmwareKnown(), c.known);
    EXPECT_EQ(m_state.GetFirmware(), c.firmware);
    EXPECT_EQ(m_state.GetDeviceType(), c.type);
    EXPECT_EQ(m_state.GetModeOrPort(), c.mode);
}

// The default type is the marker, for the banner rules that record a version and leave the device
// type alone.
SIdentifyCase Version(const char* name, std::string chunk, std::string firmware,
                      int type = kTypeUntouched, int mode = 0)
{
    return {name, std::move(chunk), true, std::move(firmware), type, mode};
}

// No rule matches: the flag stays false and the fixture's three preset values remain.
SIdentifyCase Unchanged(const char* name, std::string chunk)
{
    return {name, std::move(chunk), false, kFirmwareUntouched, kTypeUntouched, 0};
}

// A mode reply sets the mode and nothing else; in particular it does not make the firmware known.
SIdentifyCase Mode(const char* name, std::string chunk, int mode)
{
    return {name, std::move(chunk), false, kFirmwareUntouched, kTypeUntouched, mode};
}

// The rule for unknown models comes after the Tolvan rule: whichever of the two replies stands
// first in the chunk, the result is "3" with the other product's type. It needs the comma after
// the model word, so a reply cut before it changes nothing. Known words must match up to that
// comma, which makes TOLVAN_N2KX an unknown model. Mode and version rules do not exclude each
// other; one chunk can set both. The case names become test names, so they must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Processor, Identification,
    testing::Values(
        // Banner lines: the version starts at the banner's final space (rule 3: 10 bytes later).
        Version("Gyro", "BROVA Gyro Version 2.31\r\n", " 2.31"),
        Version("GyroKeepsCarriageReturn", "BROVA Gyro Version 1.2\r\n", " 1.2\r"),
        Version("GyroStopsAtLineFeed", "BROVA Gyro Version 7\nmore", " 7"),
        Version("GyroLimit", "BROVA Gyro Version 123456", " 1234"),
        Version("GyroBannerEndsChunk", "xxBROVA Gyro Version ", " "),
        Version("Tarnex", "Tarnex Version 3.1\n", " 3.1"),
        Version("Qel", "QEL 0123456789ABCDEFG\n", "ABCDE"),
        Version("QelStopsAtLineFeed", "QEL 0123456789AB\nCD", "AB"),
        Version("QelSkippedBytesAreNotExamined", "QEL \n\n\n\n\n\n\n\n\n\nXY\n", "XY"),
        Version("QelChunkEndsInsideTheSkip", "QEL 12", ""),
        Version("QelChunkEndsAtTheStart", "QEL 0123456789", ""),
        Version("Morlank", "Morlank Version 4.2.1\n", " 4.2."),
        Version("Kovit", "$KOVIT,VERSION,5.04,xx", "5.04"),
        Version("KovitLimit", "$KOVIT,VERSION,12345678901234", "1234567890"),
        // Version replies: the first field after the model word.
        Version("D393", "$>JVERSION,D393,2.5,abc*1F\r\n", "2.5", 6),
        Version("D658InsideChunk", "noise\r\n$>JVERSION,D658,3.0.1,x", "3.0.1", 6),
        Version("KD476x", "$>JVERSION,KD476x,4.4,x", "4.4", 6),
        Version("D393WinsOverD658", "$>JVERSION,D658,1.1,\r\n$>JVERSION,D393,2.2,", "2.2", 6),
        Version("KD476xWinsOverBoth",
                "$>JVERSION,D393,2.2,$>JVERSION,KD476x,3.3,$>JVERSION,D658,1.1,", "3.3", 6),
        Version("D393Limit", "$>JVERSION,D393,0123456789ABCDEFGH", "0123456789ABCDE", 6),
        Version("T915", "$>JVERSION,T915,1.0,x", "1.0", 4),
        Version("T915StopsAtBrace", "$>JVERSION,T915,1.0{x}", "1.0", 4),
        Version("T915StopsAtBar", "$>JVERSION,T915,2|1", "2", 4),
        Version("T915StopsAtDelete", "$>JVERSION,T915,2.1\x7F", "2.1", 4),
        Version("T915KeepsHighBytes", "$>JVERSION,T915,1\x80\xFF,", "1\x80\xFF", 4),
        Version("T915Limit", "$>JVERSION,T915,0123456789ABCDEFGH", "0123456789ABCDE", 4),
        Version("MQD", "$>JVERSION,MQD,1.1,", "1.1", 1),
        Version("M862", "$>JVERSION,M862,1.2,", "1.2", 1),
        Version("M574M", "$>JVERSION,M574M,2.1,", "2.1", 2),
        Version("KP282", "$>JVERSION,KP282,2.2,", "2.2", 2),
        Version("KP615", "$>JVERSION,KP615,2.3,", "2.3", 2),
        Version("K740", "$>JVERSION,K740,2.4,", "2.4", 2),
        Version("Tolvan", "$>JVERSION,TOLVAN_N2K,1.6.2,2024-03-01,A\r\n", "1.6.2", 3),
        Version("TolvanDoesNotStopAtBrace", "$>JVERSION,TOLVAN_N2K,1.6{2,x", "1.6{2", 3),
        Version("TolvanLimit", "$>JVERSION,TOLVAN_N2K,1.6.2-rc12345", "1.6.2-rc12", 3),
        Version("TolvanBannerEndsChunk", "$>JVERSION,TOLVAN_N2K,", "", 3),
        Version("TolvanCutVersion", "$>JVERSION,TOLVAN_N2K,1.6", "1.6", 3),
        // Only a comma ends the field: a reply without one keeps its checksum and line end.
        Version("TolvanWithoutTrailingComma", "$>JVERSION,TOLVAN_N2K,1.6.2*3A\r\n", "1.6.2*3A\r\n",
                3),
        Version("N2K", "$>JVERSION,N2K,0.9,", "0.9", 5),
        Version("BannerAfterNulAndHighBytes", "\0\xFF\x80$>JVERSION,K740,1.0,"s, "1.0", 2),
        Version("FirstOccurrenceCounts", "$>JVERSION,K740,1.0,$>JVERSION,K740,2.0,", "1.0", 2),
        // Every matching rule takes effect in table order; the last one's results stay.
        Version("VersionReplyAfterGyroBanner", "BROVA Gyro Version 2.0\n$>JVERSION,K740,5.5,x",
                "5.5", 2),
        Version("TableOrderNotTextOrder", "$>JVERSION,K740,5.5,x\nBROVA Gyro Version 2.0\n", "5.5",
                2),
        Version("N2KAfterTolvan", "$>JVERSION,N2K,9.9,$>JVERSION,TOLVAN_N2K,1.6.2,", "9.9", 5),
        Version("M862AfterMQD", "$>JVERSION,M862,8,$>JVERSION,MQD,7,", "8", 1),
        Version("ModeAndVersion", "$>JN2KMODE\r\n$>JVERSION,TOLVAN_N2K,1.6.2,x", "1.6.2", 3, 1),
        Mode("N2kMode", "$>JN2KMODE\r\n", 1), Mode("SerialMode", "$>JSERIALMODE*12\r\n", 2),
        Mode("SerialModeWinsOverN2kMode", "$>JSERIALMODE\r\n$>JN2KMODE\r\n", 2),
        // Banners are matched case-sensitively and whole.
        Unchanged("LowerCaseCommandWord", "$>jversion,TOLVAN_N2K,1.6.2,"),
        Unchanged("LowerCaseBanner", "brova gyro version 1.0\n"),
        Unchanged("ModeInLowerCase", "$>jn2kmode\r\n"),
        Unchanged("BannerWithoutComma", "$>JVERSION,TOLVAN_N2K"),
        // A version reply with a model word that no rule knows comes from another product.
        Version("UnknownModel", "$>JVERSION,OTHER_X,1.0,SN1*3C\r\n", "1.0", kOtherProduct),
        Version("UnknownModelLimit", "$>JVERSION,X100,0123456789ABC,", "0123456789", kOtherProduct),
        Version("EmptyModel", "$>JVERSION,,2.0,", "2.0", kOtherProduct),
        Version("LowerCaseModelWord", "$>JVERSION,tolvan_n2k,1.6.2,", "1.6.2", kOtherProduct),
        Version("UpperCaseX", "$>JVERSION,KD476X,1.0,", "1.0", kOtherProduct),
        Version("ModelOnlyBeginsLikeAKnownOne", "$>JVERSION,TOLVAN_N2KX,1.6.2,", "1.6.2",
                kOtherProduct),
        Version("UnknownModelAfterTolvan", "$>JVERSION,TOLVAN_N2K,1.6.2,\r\n$>JVERSION,N2Q,3,", "3",
                kOtherProduct),
        Version("TolvanAfterUnknownModel", "$>JVERSION,N2Q,3,\r\n$>JVERSION,TOLVAN_N2K,1.6.2,", "3",
                kOtherProduct),
        Version("UnknownModelWithMode", "$>JN2KMODE\r\n$>JVERSION,OTHER_X,1.0,", "1.0",
                kOtherProduct, 1),
        Unchanged("UnknownModelCutBeforeItsComma", "$>JVERSION,OTHER_X"),
        Unchanged("InfoReplyOnly", "$>JI,1,2,3,4,5,6,7*00\r\n"), Unchanged("Empty", "")),
    [](const testing::TestParamInfo<SIdentifyCase>& testCase) { return testCase.param.name; });

// The drawing thread of a front end wakes on the change of the firmware flag and reads the
// version at once: it must find the whole version and the device type, never an empty or an old
// text. Each notification hands the state to another thread and waits for its look.
// A station records the model that gave the version: a version reply's model word, known to the
// rules or not, or a banner's words.
TEST_F(ProcessorFixture, TheModelGoesWithTheVersion)
{
    const struct
    {
        const char* chunk;
        // A banner's words come without the separator that ends the banner: no final space after
        // "BROVA Gyro Version", no final comma after "$KOVIT,VERSION".
        const char* model;
    } cases[] = {
        {"$>JVERSION,TOLVAN_N2K,1.6.1,x*00\r\n", "TOLVAN_N2K"},
        {"$>JVERSION,OTHER_X,2.0,x", "OTHER_X"},
        {"BROVA Gyro Version 2.31\r\n", "BROVA Gyro Version"},
        {"$KOVIT,VERSION,5.04,xx", "$KOVIT,VERSION"},
    };
    for (const auto& c : cases)
    {
        // A new state for each case, so that a model left by the case before cannot pass for this
        // one's.
        CLoadState state;
        CCommandProcessor processor(&state);
        processor.Identify(c.chunk);
        EXPECT_TRUE(state.IsFirmwareKnown()) << c.chunk;
        EXPECT_EQ(state.GetDeviceModel(), c.model) << c.chunk;
    }
    CLoadState state;
    CCommandProcessor processor(&state);
    processor.Identify("$>JN2KMODE,1\r\n");
    EXPECT_EQ(state.GetDeviceModel(), "") << "a mode reply names no model";
}

TEST_F(ProcessorFixture, AVersionIsWholeWhenAnotherThreadSeesItKnown)
{
    struct
    {
        const char* name;
        std::string chunk;
        std::string firmware;
        int type;
    } const cases[] = {
        {"this product", "$>JVERSION,TOLVAN_N2K,1.6.2,A\r\n", "1.6.2", 3},
        {"another product", "$>JVERSION,OTHER_X,4.1,A\r\n", "4.1", kOtherProduct},
        {"a banner", "Tarnex Version 3.1\n", " 3.1", kTypeUntouched},
    };
    for (const auto& c : cases)
    {
        CLoadState state;
        // If the flag were raised before the new text was stored, the reader would find "old" here
        // and the comparison would fail.
        state.SetFirmware("old");
        CCommandProcessor processor(&state);
        std::vector<std::string> seen;
        // The listener runs on the thread that changes the state, which then waits in join while
        // the reader calls the getters. The state must therefore not hold a lock the getters need
        // while it notifies, or this test hangs.
        state.SetChangeListener([&] {
            std::thread reader([&] {
                if (state.IsFirmwareKnown())
                {
                    // No lock is needed for the list: each reader is joined before the next one
                    // starts and before the list is compared.
                    seen.push_back(state.GetFirmware() + "/" +
                                   std::to_string(state.GetDeviceType()));
                }
            });
            reader.join();
        });
        processor.OnReceive(c.chunk);
        // The listener refers to the list of this round, which is destroyed before the state, so
        // it is taken off first.
        state.SetChangeListener(nullptr);
        // These states do not come from the fixture: their type starts at 0, not at the marker,
        // and a banner leaves it so. The Tarnex case thus expects " 3.1/0".
        const int nType = c.type == kTypeUntouched ? 0 : c.type;
        // Exactly one entry is allowed, "1.6.2/3" in the first case. Text and type must be stored
        // before the flag is raised, and no further change may be notified once it is up.
        EXPECT_EQ(seen, std::vector<std::string>{c.firmware + "/" + std::to_string(nType)})
            << c.name;
    }
}

TEST_F(ProcessorFixture, ReceiveFeedsSentencesAndIdentifiesInOneChunk)
{
    // Three messages in one chunk: the first two reach their parsers as sentences, and the search
    // finds the version reply behind them.
    m_processor.OnReceive(MakeSentence(">JI,311,21,2.0,QM300,01,1,0") +
                          MakeSentence(">JSHOW,THISPORT,PORTB") +
                          "$>JVERSION,TOLVAN_N2K,1.6.2,A\r\n");
    EXPECT_TRUE(m_state.IsInfoReceived());
    // Ports read as numbers from 0: PORTA gives 0, PORTB 1 and PORTD 3. The value 5 in the tests
    // below is what the state holds before a port reply has been parsed.
    EXPECT_EQ(m_state.GetReceiverPort(), 1);
    EXPECT_TRUE(m_state.IsFirmwareKnown());
    EXPECT_EQ(m_state.GetFirmware(), "1.6.2");
    EXPECT_EQ(m_state.GetDeviceType(), 3);
}

TEST_F(ProcessorFixture, SentenceStateCarriesOverChunksButIdentificationDoesNot)
{
    const std::string strShow = MakeSentence(">JSHOW,THISPORT,PORTD");
    // Ten characters end inside the sentence, so no parser may have run yet.
    m_processor.OnReceive(strShow.substr(0, 10));
    EXPECT_EQ(m_state.GetReceiverPort(), 5);

    // This chunk ends right after the banner's last comma. The banner is complete, so the rule
    // applies with an empty version and sets type 3; the digits arrive too late for it.
    m_processor.OnReceive(strShow.substr(10) + "$>JVERSION,TOLVAN_N2K,");
    EXPECT_EQ(m_state.GetReceiverPort(), 3) << "the sentence completed in the second chunk";
    EXPECT_TRUE(m_state.IsFirmwareKnown());
    EXPECT_EQ(m_state.GetFirmware(), "");
    EXPECT_EQ(m_state.GetDeviceType(), 3);

    // The flag is lowered by hand because the chunk before raised it; otherwise the next check
    // could not tell whether the late digits were recognised.
    m_state.SetFirmwareKnown(false);
    m_processor.OnReceive("1.6.2,A\r\n");
    EXPECT_FALSE(m_state.IsFirmwareKnown()) << "a version without its banner is not recognised";
    EXPECT_EQ(m_state.GetFirmware(), "");
}

TEST_F(ProcessorFixture, BannerSplitOverChunksIsNotRecognised)
{
    // Neither half holds a whole banner. The rule for unknown models does not take "TOL" for a
    // model word either, as no comma follows it in this chunk.
    m_processor.OnReceive("$>JVERSION,TOL");
    m_processor.OnReceive("VAN_N2K,1.6.2,");
    EXPECT_FALSE(m_state.IsFirmwareKnown());
    EXPECT_EQ(m_state.GetDeviceType(), kTypeUntouched);
}

// The station keeps the device's whole version reply with the unit: its serial number field
// identifies the unit where the device gives one.
TEST_F(ProcessorFixture, TheDevicesWholeVersionReplyIsKeptAsItCame)
{
    EXPECT_EQ(m_state.GetDeviceReply(), "");
    m_processor.OnReceive("x\r\n$>JVERSION,TOLVAN_N2K,1.6.1,SN10\"0;2,BL2.1*3C\r\n$>JOK\r\n");
    EXPECT_EQ(m_state.GetDeviceReply(), "$>JVERSION,TOLVAN_N2K,1.6.1,SN10\"0;2,BL2.1*3C");

    // Over several chunks: known as far as it came, then whole; the line end is not part of it.
    m_processor.OnReceive("$>JVERSION,TOLVAN_N2K,1.6");
    EXPECT_EQ(m_state.GetDeviceReply(), "$>JVERSION,TOLVAN_N2K,1.6");
    m_processor.OnReceive(".2,SN7");
    m_processor.OnReceive("*11\r\n$JI\r\n");
    EXPECT_EQ(m_state.GetDeviceReply(), "$>JVERSION,TOLVAN_N2K,1.6.2,SN7*11");

    // A line that never ends is kept up to the limit.
    m_processor.OnReceive("$>JVERSION,X," + std::string(1000, 'a'));
    m_processor.OnReceive(std::string(10, 'b'));
    EXPECT_EQ(m_state.GetDeviceReply().size(), CCommandProcessor::kDeviceReplyLimit);
}

TEST_F(ProcessorFixture, BadChecksumReachesNoParserButIdentificationStillRuns)
{
    // The dispatcher drops both sentences for their checksums, so the port stays 5. The search
    // looks at the raw text and does not verify checksums, so the version is still taken.
    m_processor.OnReceive("$>JSHOW,THISPORT,PORTA*00\r\n$>JVERSION,K740,2.4,*00\r\n");
    EXPECT_EQ(m_state.GetReceiverPort(), 5);
    EXPECT_EQ(m_state.GetFirmware(), "2.4");
}

TEST(Processor, WholeReceiveChainAsTheLoaderBuildsIt)
{
    CLoadState state;
    // The framer gets the callback while it is still unbound. That works because it keeps the
    // pointer and the binding is done before the first Feed; a Feed in between would print the
    // diagnostic and lose the text.
    TCallback<CCommandProcessor> callback;
    CSentenceFramer framer(&callback);
    CCommandProcessor processor(&state);
    callback.m_pObject = &processor;
    callback.m_pfnMember = &CCommandProcessor::OnReceive;

    // One Feed makes one call of OnReceive with the whole text, so the banner rules see the mode
    // and version replies complete. A NUL in the text would cut it there.
    const std::string strReply =
        MakeSentence(">JSHOW,THISPORT,PORTA") + "$>JN2KMODE\r\n$>JVERSION,TOLVAN_N2K,1.6.1,B\r\n";
    framer.Feed(reinterpret_cast<const unsigned char*>(strReply.data()),
                static_cast<int>(strReply.size()));

    EXPECT_EQ(state.GetReceiverPort(), 0);
    EXPECT_EQ(state.GetModeOrPort(), 1);
    EXPECT_EQ(state.GetFirmware(), "1.6.1");
    EXPECT_EQ(state.GetDeviceType(), 3);
}

TEST(Processor, WithoutStateBytesStillMoveThroughTheDispatcher)
{
    // With a null state there is nowhere to record results, so parsing and identification must
    // leave it alone. The dispatcher still has to follow the bytes.
    CCommandProcessor processor(nullptr);
    processor.OnReceive(MakeSentence(">JI,1,2,3,4,5,6,7") + "$>JVERSION,K740,1,\r$>JSHOW,THIS");
    // The last sentence is cut in "THIS". Its address ended at the comma, so it reads ">JSHOW",
    // without the dollar sign, and the dispatcher is waiting for more data. This also shows that
    // the two sentences before it did not stop the dispatcher.
    EXPECT_EQ(processor.GetDispatcher().GetSentence().state, SENTENCE_DATA);
    EXPECT_STREQ(processor.GetDispatcher().GetSentence().address, ">JSHOW");
}

} // namespace
