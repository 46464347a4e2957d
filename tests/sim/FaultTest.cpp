#include "HexImage.h"
#include "SimRig.h"
#include "SimSha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace
{

// A sentence shorter than the prefix is simply no match, because compare stops at the end of the
// string and reports the lengths as different.
std::size_t CountStarting(const std::vector<std::string>& sentences, const std::string& strPrefix)
{
    return std::size_t(std::count_if(sentences.begin(), sentences.end(), [&](const std::string& s) {
        return s.compare(0, strPrefix.size(), strPrefix) == 0;
    }));
}

struct SNthQueryCase
{
    const char* pName;
    // Points at the option to set, so one loop body can serve all three options.
    unsigned tsim::SSimOptions::*pFromNth;
    std::string strQuery;
    const char* pAnswer;
    const char* pAlwaysAnswered; // answered to every query throughout, or null
};

// Each query is first sent once at a wrong rate: a query that is not understood does not count.
TEST(Faults, AnswersOnlyFromTheNthUnderstoodQuery)
{
    const std::vector<SNthQueryCase> cases = {
        {"--answer-after", &tsim::SSimOptions::nAnswerAfter, "\r\n$JI", ">JI,", nullptr},
        {"--show-after", &tsim::SSimOptions::nShowAfter, "\r\n$JSHOW", ">JSHOW,THISPORT,", nullptr},
        // The device still answers the mode query asked with it.
        {"--version-after", &tsim::SSimOptions::nVersionAfter,
         "\r\n$JRELAY,PORTC,$JN2KMODE\r\n$JRELAY,PORTC,$JVERSION", ">JVERSION,", ">JN2KMODE"},
    };
    for (const SNthQueryCase& c : cases)
    {
        tsim::SSimOptions options;
        options.*c.pFromNth = 3;
        // The rig talks at 19200 while the receiver listens at its default of 57600, so the first
        // query arrives garbled. Reopening at 57600 puts both on the same rate.
        CSimRig rig(options, 19200);
        rig.Line(c.strQuery, 1000);
        rig.Reopen(57600);
        rig.Line("\r\n$JOFF");
        std::vector<std::size_t> answers;
        std::vector<std::size_t> others;
        for (int i = 0; i < 4; ++i)
        {
            const auto sentences = GoodSentences(rig.Line(c.strQuery, 1000));
            answers.push_back(CountStarting(sentences, c.pAnswer));
            if (c.pAlwaysAnswered != nullptr)
            {
                others.push_back(CountStarting(sentences, c.pAlwaysAnswered));
            }
        }
        // With a threshold of 3, the third understood query is the first to be answered. Had the
        // garbled one counted as well, the result would be 0, 1, 1, 1.
        EXPECT_EQ(answers, (std::vector<std::size_t>{0, 0, 1, 1})) << c.pName;
        if (c.pAlwaysAnswered != nullptr)
        {
            EXPECT_EQ(others, (std::vector<std::size_t>{1, 1, 1, 1})) << c.pName;
        }
    }
}

// Gives the time of the first event that starts with the text. An empty result lets the caller
// tell a missing event from one at time 0.
std::optional<std::uint64_t> EventTime(const tsim::SReport& report, const std::string& strStart)
{
    for (const tsim::SEventRecord& event : report.events)
    {
        if (event.strText.compare(0, strStart.size(), strStart) == 0)
        {
            return event.nTimeMs;
        }
    }
    return std::nullopt;
}

// While stalled the receiver takes nothing more from the line; afterwards every byte the PC
// sent meanwhile reaches the device, in order, and the stall does not come back.
TEST(Faults, StallHoldsThePcsBytesForItsTimeThenPassesAllOfThemOn)
{
    constexpr unsigned kStallMs = 500;
    const std::string strImage = MakeHexImage(40);
    const std::string strStream = "$JAPPTRANSFER\r\n" + strImage;
    // At the start of the pass-through (the LF of "$JCONN,C" CR LF is then still unread), in
    // the middle of a piece, and later.
    for (const std::uint64_t nStallAfter :
         {std::uint64_t(0), std::uint64_t(120), std::uint64_t(1003)})
    {
        tsim::SSimOptions options;
        options.nStallAfter = nStallAfter;
        options.nStallForMs = kStallMs;
        CSimRig rig(options);
        rig.Line("$JOFF");
        rig.Line("$JCONN,C");
        struct SSample
        {
            std::uint64_t nNowMs;
            std::size_t nSent;
            std::size_t nPassed;
        };
        std::vector<SSample> samples;
        // Sends the stream in pieces of 50 bytes and notes after each how much was sent and how
        // much got through. With a stall after 120 bytes, the third piece (bytes 101 to 150) is
        // cut: 20 of its bytes pass and 30 wait.
        for (std::size_t nSent = 0; nSent < strStream.size();)
        {
            const std::string strPiece = strStream.substr(nSent, 50);
            rig.Send(strPiece, 100);
            nSent += strPiece.size();
            samples.push_back(
                SSample{rig.Sim().GetNowMs(), nSent, rig.Sim().GetReport().strPassThrough.size()});
        }
        // A stall that begins during the last pieces may still be running, so its full length is
        // waited out before the command that ends the pass-through.
        rig.Wait(kStallMs);
        rig.Line("\r\n$JCONN,X");

        const tsim::SReport report = rig.Sim().GetReport();
        const std::optional<std::uint64_t> nStart =
            EventTime(report, "receiver: stops reading the line");
        const std::optional<std::uint64_t> nEnd =
            EventTime(report, "receiver: reads the line again");
        ASSERT_TRUE(nStart && nEnd) << nStallAfter;
        EXPECT_EQ(*nEnd - *nStart, kStallMs) << nStallAfter;
        std::size_t nDuringStall = 0;
        for (const SSample& sample : samples)
        {
            // A sample is taken at the end of a step; the stall begins with a later step's read.
            const bool bStalled = sample.nNowMs > *nStart && sample.nNowMs < *nEnd;
            nDuringStall += bStalled ? 1 : 0;
            // Outside the stall nothing may lag behind, so the first sample after it must already
            // show the whole backlog passed on. During it the count stands still at exactly the
            // configured number of bytes.
            EXPECT_EQ(sample.nPassed, bStalled ? nStallAfter : sample.nSent)
                << nStallAfter << " at " << sample.nNowMs << " ms";
        }
        // Without enough samples inside the stall, the loop above would pass having checked only
        // ordinary traffic.
        EXPECT_GE(nDuringStall, 3u) << nStallAfter;
        // The extra CR LF is the one sent ahead of "$JCONN,X", which still goes through to the
        // device.
        EXPECT_EQ(report.strPassThrough, strStream + "\r\n") << nStallAfter;
        ASSERT_EQ(report.verdicts.size(), 1u) << nStallAfter;
        EXPECT_TRUE(report.verdicts[0].bOk) << report.verdicts[0].strError;
        // The digest covers the image alone, without the "$JAPPTRANSFER" line that came before it.
        EXPECT_EQ(report.verdicts[0].strSha256, tsim::CSha256::Of(strImage)) << nStallAfter;
    }
}

TEST(Faults, DeadReceiverNeverSaysAnything)
{
    tsim::SSimOptions options;
    options.bDead = true;
    CSimRig rig(options);
    std::string strAll;
    for (const char* pLine : {"\r\n$JCONN,X\r\n$JOFF", "\r\n$JI", "\r\n$JSHOW", "\r\n$JBAUD,19200",
                              "\r\n$JRELAY,PORTC,$JVERSION", "\r\n$JCONN,C", "$JVERSION"})
    {
        strAll += rig.Line(pLine, 1000);
    }
    // Waits with nothing sent, so that unasked periodic output would show up too.
    strAll += rig.Wait(3000);
    EXPECT_EQ(strAll, "");
    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_EQ(report.nToPcTotal, 0u);
    // The receiver must not obey in silence either: "$JBAUD,19200" leaves the rate alone and
    // "$JCONN,C" opens no pass-through.
    EXPECT_EQ(report.receiver.rates.at('A'), 57600u);
    EXPECT_FALSE(report.receiver.bPassThrough);
    // Seven sends make eight commands, as the first one holds two. They are recorded although
    // nothing comes of them.
    EXPECT_EQ(report.commands.size(), 8u); // "$JVERSION" is a command line too
}

TEST(Faults, NoiseLiesBetweenSentencesAndLeavesThemIntact)
{
    tsim::SSimOptions options;
    options.bNoise = true;
    CSimRig rig(options);
    std::string strAll = rig.Wait(3000);
    for (int i = 0; i < 5; ++i)
    {
        strAll += rig.Line("\r\n$JSHOW");
    }
    const auto sentences = GoodSentences(strAll);
    EXPECT_EQ(CountStarting(sentences, "GPGGA,"), 3u);
    EXPECT_EQ(CountStarting(sentences, ">JSHOW,THISPORT,PORTA"), 5u);
    EXPECT_EQ(BadSentences(strAll), 0u);
    // Take the sentences out: what is left is the noise.
    std::string strNoise = strAll;
    for (const std::string& strBody : sentences)
    {
        const std::size_t nAt = strNoise.find("$" + strBody);
        ASSERT_NE(nAt, std::string::npos);
        // A sentence is longer than its body by the "$" in front, the "*" with two checksum
        // digits, and CR LF: a body of 5 characters takes up 11.
        strNoise.erase(nAt, strBody.size() + 1 + 3 + 2);
    }
    // Makes sure that noise was there at all, as the two checks after it would also pass on an
    // empty string.
    EXPECT_GT(strNoise.size(), 10u);
    EXPECT_EQ(strNoise.find('$'), std::string::npos);
    EXPECT_EQ(strNoise.find('\0'), std::string::npos);
}

TEST(Faults, CorruptionSpoilsTheShareOfRepliesAsked)
{
    struct SCase
    {
        double dShare;
        std::size_t nMinBad;
        std::size_t nMaxBad;
    };
    // Shares of 0 and 1 leave no room for chance, so their bounds are exact. At 0.5 about 20 of 40
    // replies are expected, and 8 to 32 allows a wide spread around that.
    for (const SCase& c : {SCase{0.0, 0, 0}, SCase{1.0, 40, 40}, SCase{0.5, 8, 32}})
    {
        tsim::SSimOptions options;
        options.dCorrupt = c.dShare;
        options.nSeed = 7;
        CSimRig rig(options);
        // The reply to this command is left out of the collected text, which keeps the total at
        // one sentence for each "$JI".
        rig.Line("\r\n$JOFF");
        std::string strAll;
        for (int i = 0; i < 40; ++i)
        {
            strAll += rig.Line("\r\n$JI");
        }
        const std::size_t nBad = BadSentences(strAll);
        EXPECT_GE(nBad, c.nMinBad) << c.dShare;
        EXPECT_LE(nBad, c.nMaxBad) << c.dShare;
        // A spoilt reply must still be recognisable as a sentence; one that vanished would bring
        // the sum below 40.
        EXPECT_EQ(nBad + GoodSentences(strAll).size(), 40u) << c.dShare;
    }
}

TEST(Faults, CorruptionLeavesThePeriodicOutputAlone)
{
    tsim::SSimOptions options;
    options.dCorrupt = 1.0;
    CSimRig rig(options);
    const std::string strOut = rig.Wait(2000);
    EXPECT_EQ(BadSentences(strOut), 0u);
    // Shows that there was output to judge, since silence has no bad sentences either.
    EXPECT_EQ(GoodSentences(strOut).size(), 6u);
}

// The same seed gives the same bytes; another seed other ones.
TEST(Faults, RandomnessRepeatsWithItsSeed)
{
    // Builds a new rig for each call, so the seed is the only thing that differs between runs.
    // Noise, corruption and the garbage of a wrong rate are all switched on, which puts each of
    // them under the comparison.
    const auto run = [](std::uint64_t nSeed) {
        tsim::SSimOptions options;
        options.bNoise = true;
        options.dCorrupt = 0.5;
        options.nSeed = nSeed;
        CSimRig rig(options, 9600); // garbage too
        std::string strAll = rig.Wait(2000);
        rig.Reopen(57600);
        for (int i = 0; i < 10; ++i)
        {
            strAll += rig.Line("\r\n$JI");
        }
        return strAll;
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3), run(4));
}

} // namespace
