#include "SimRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

std::size_t CountStarting(const std::vector<std::string>& sentences, const std::string& strPrefix)
{
    return std::size_t(std::count_if(sentences.begin(), sentences.end(), [&](const std::string& s) {
        return s.compare(0, strPrefix.size(), strPrefix) == 0;
    }));
}

TEST(Faults, AnswersInformationOnlyFromTheNthUnderstoodQuery)
{
    tsim::SSimOptions options;
    options.nAnswerAfter = 3;
    CSimRig rig(options, 19200);
    rig.Line("\r\n$JI"); // at the wrong rate: does not count
    rig.Reopen(57600);
    rig.Line("\r\n$JOFF");
    std::vector<std::size_t> replies;
    for (int i = 0; i < 4; ++i)
    {
        replies.push_back(CountStarting(GoodSentences(rig.Line("\r\n$JI")), ">JI,"));
    }
    EXPECT_EQ(replies, (std::vector<std::size_t>{0, 0, 1, 1}));
    EXPECT_EQ(rig.Sim().GetReport().receiver.nJiUnderstood, 4u);
}

TEST(Faults, AnswersConfigurationOnlyFromTheNthQuery)
{
    tsim::SSimOptions options;
    options.nShowAfter = 2;
    CSimRig rig(options);
    rig.Line("\r\n$JOFF");
    std::vector<std::size_t> replies;
    for (int i = 0; i < 3; ++i)
    {
        replies.push_back(CountStarting(GoodSentences(rig.Line("\r\n$JSHOW")), ">JSHOW,THISPORT,"));
    }
    EXPECT_EQ(replies, (std::vector<std::size_t>{0, 1, 1}));
}

TEST(Faults, DeviceAnswersItsVersionOnlyFromTheNthRequest)
{
    tsim::SSimOptions options;
    options.nVersionAfter = 3;
    CSimRig rig(options);
    rig.Line("\r\n$JOFF");
    std::vector<std::size_t> versions;
    std::vector<std::size_t> modes;
    for (int i = 0; i < 4; ++i)
    {
        const auto sentences =
            GoodSentences(rig.Line("\r\n$JRELAY,PORTC,$JN2KMODE\r\n$JRELAY,PORTC,$JVERSION", 1000));
        versions.push_back(CountStarting(sentences, ">JVERSION,"));
        modes.push_back(CountStarting(sentences, ">JN2KMODE"));
    }
    EXPECT_EQ(versions, (std::vector<std::size_t>{0, 0, 1, 1}));
    EXPECT_EQ(modes, (std::vector<std::size_t>{1, 1, 1, 1})) << "the mode is answered throughout";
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
    strAll += rig.Wait(3000);
    EXPECT_EQ(strAll, "");
    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_EQ(report.nToPcTotal, 0u);
    EXPECT_EQ(report.receiver.rates.at('A'), 57600u);
    EXPECT_FALSE(report.receiver.bPassThrough);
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
        strNoise.erase(nAt, strBody.size() + 1 + 3 + 2);
    }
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
    for (const SCase& c : {SCase{0.0, 0, 0}, SCase{1.0, 40, 40}, SCase{0.5, 8, 32}})
    {
        tsim::SSimOptions options;
        options.dCorrupt = c.dShare;
        options.nSeed = 7;
        CSimRig rig(options);
        rig.Line("\r\n$JOFF");
        std::string strAll;
        for (int i = 0; i < 40; ++i)
        {
            strAll += rig.Line("\r\n$JI");
        }
        const std::size_t nBad = BadSentences(strAll);
        EXPECT_GE(nBad, c.nMinBad) << c.dShare;
        EXPECT_LE(nBad, c.nMaxBad) << c.dShare;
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
    EXPECT_EQ(GoodSentences(strOut).size(), 6u);
}

// The same seed gives the same bytes; another seed other ones.
TEST(Faults, RandomnessRepeatsWithItsSeed)
{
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
