#include "HexImage.h"
#include "SimRig.h"
#include "UnitList.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The run's options with the unit list given as tarvold-sim takes it.
tsim::SSimOptions WithUnits(const std::string& strList, std::uint64_t nGapMs = 3000,
                            std::uint64_t nStayMs = 2000, std::uint64_t nWaitMs = 4000)
{
    tsim::SSimOptions options;
    std::string strError;
    EXPECT_TRUE(tsim::ParseUnitList(strList, "", options.units, strError)) << strError;
    options.nGapMs = nGapMs;
    options.nStayMs = nStayMs;
    options.nWaitMs = nWaitMs;
    return options;
}

std::vector<std::string> Starting(const std::string& strBytes, const std::string& strPrefix)
{
    std::vector<std::string> found;
    for (const std::string& strBody : GoodSentences(strBytes))
    {
        if (strBody.compare(0, strPrefix.size(), strPrefix) == 0)
        {
            found.push_back(strBody);
        }
    }
    return found;
}

// The device's answers to one relayed version query, as the tool asks.
std::vector<std::string> AskVersion(CSimRig& rig)
{
    return Starting(rig.Line("\r\n$JRELAY,PORTC,$JVERSION", 100), ">JVERSION,");
}

std::size_t AskReceiver(CSimRig& rig)
{
    return Starting(rig.Line("\r\n$JI", 100), ">JI,").size();
}

// Into the device's loader and the image through the pass-through, then out of it.
void Update(CSimRig& rig, const std::string& strImage)
{
    rig.Line("\r\n$JCONN,C", 50);
    rig.Line("$JAPPTRANSFER", 50);
    for (std::size_t i = 0; i < strImage.size(); i += 500)
    {
        rig.Send(strImage.substr(i, 500), 10);
    }
    rig.Line("\r\n$JCONN,X", 50);
}

// Moves the simulated clock to nAtMs.
void WaitUntil(CSimRig& rig, std::uint64_t nAtMs)
{
    const std::uint64_t nNow = rig.Sim().GetNowMs();
    ASSERT_LE(nNow, nAtMs);
    rig.Wait(unsigned(nAtMs - nNow));
}

bool HasEvent(const tsim::SReport& report, const std::string& strText)
{
    return std::any_of(report.events.begin(), report.events.end(),
                       [&](const tsim::SEventRecord& event) { return event.strText == strText; });
}

// A unit that is loaded stays its stay after the verdict; one the tool does not load leaves its
// wait after the PC first spoke to it; the next comes a gap later; the report follows each one.
TEST(Turnover, UnitsComeAndGoInTheirOrderEachWithItsOwnVerdict)
{
    CSimRig rig(WithUnits("device-version=1.6.0; model=OTHER_N2K"));
    rig.Line("$JOFF");
    EXPECT_EQ(AskVersion(rig),
              (std::vector<std::string>{">JVERSION,TOLVAN_N2K,1.6.0,SN100200,BL2.1"}));
    Update(rig, MakeHexImage(60));
    tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    const std::uint64_t nVerdictMs = report.verdicts[0].nTimeMs;

    // Back with its new firmware, and still there just before its stay is over.
    WaitUntil(rig, nVerdictMs + 1900);
    EXPECT_EQ(AskVersion(rig),
              (std::vector<std::string>{">JVERSION,TOLVAN_N2K,1.6.2,SN100200,BL2.1"}));
    WaitUntil(rig, nVerdictMs + 2000);
    // Gone: the device says nothing, the receiver stays.
    EXPECT_TRUE(AskVersion(rig).empty());
    EXPECT_EQ(AskReceiver(rig), 1u);
    WaitUntil(rig, nVerdictMs + 2000 + 2900);
    EXPECT_TRUE(AskVersion(rig).empty());

    // The next one, a gap later. The tool does not load another product: it leaves its wait
    // after the PC first spoke to it.
    WaitUntil(rig, nVerdictMs + 2000 + 3000);
    const std::uint64_t nSpokenMs = rig.Sim().GetNowMs();
    EXPECT_EQ(AskVersion(rig),
              (std::vector<std::string>{">JVERSION,OTHER_N2K,1.6.1,SN100200,BL2.1"}));
    WaitUntil(rig, nSpokenMs + 3900);
    EXPECT_EQ(AskVersion(rig).size(), 1u);
    WaitUntil(rig, nSpokenMs + 4000);
    EXPECT_TRUE(AskVersion(rig).empty());
    EXPECT_FALSE(HasEvent(rig.Sim().GetReport(), "fixture: every unit has come and gone"));
    EXPECT_FALSE(rig.Sim().AllUnitsGone());
    rig.Wait(3000);
    EXPECT_TRUE(rig.Sim().AllUnitsGone());

    report = rig.Sim().GetReport();
    EXPECT_TRUE(HasEvent(report, "fixture: every unit has come and gone"));
    ASSERT_EQ(report.units.size(), 2u);
    const tsim::SUnitRecord& first = report.units[0];
    EXPECT_EQ(first.nArrivedMs, std::optional<std::uint64_t>(0));
    EXPECT_EQ(first.nSpokenToMs, std::optional<std::uint64_t>(0));
    EXPECT_EQ(first.nAskedMs, std::optional<std::uint64_t>(100));
    EXPECT_TRUE(first.nLoaderMs.has_value());
    EXPECT_EQ(first.nRemovedMs, std::optional<std::uint64_t>(nVerdictMs + 2000));
    EXPECT_EQ(first.strRemovedBecause, "its stay after the verdict is over");
    ASSERT_EQ(first.verdicts.size(), 1u);
    EXPECT_TRUE(first.verdicts[0].bOk);
    EXPECT_EQ(first.device.strStartVersion, "1.6.0");
    EXPECT_EQ(first.device.strVersion, "1.6.2");
    EXPECT_GT(first.nPassThroughBytes, 0u);

    const tsim::SUnitRecord& second = report.units[1];
    EXPECT_EQ(second.nArrivedMs, std::optional<std::uint64_t>(nVerdictMs + 5000));
    EXPECT_EQ(second.nSpokenToMs, std::optional<std::uint64_t>(nSpokenMs));
    EXPECT_EQ(second.nAskedMs, std::optional<std::uint64_t>(nSpokenMs));
    EXPECT_FALSE(second.nLoaderMs.has_value());
    EXPECT_EQ(second.nRemovedMs, std::optional<std::uint64_t>(nSpokenMs + 4000));
    EXPECT_EQ(second.strRemovedBecause, "not loaded within its wait");
    EXPECT_TRUE(second.verdicts.empty());
    EXPECT_EQ(second.device.strModel, "OTHER_N2K");
    EXPECT_EQ(second.nPassThroughBytes, 0u);

    // The JSON account carries the same.
    const nlohmann::json doc = nlohmann::json::parse(rig.Sim().GetReportJson());
    ASSERT_EQ(doc["units"].size(), 2u);
    EXPECT_EQ(doc["units"][0]["verdict"]["ok"], true);
    EXPECT_EQ(doc["units"][0]["removed_ms"], nVerdictMs + 2000);
    EXPECT_EQ(doc["units"][0]["receiver"]["rate"], 57600);
    EXPECT_TRUE(doc["units"][1]["receiver"].is_null()) << "the receiver stayed for unit 2";
    EXPECT_TRUE(doc["units"][1]["verdict"].is_null());
    EXPECT_EQ(doc["units"][1]["removed_because"], "not loaded within its wait");
    EXPECT_EQ(doc["options"]["units"], 2);
}

struct SUnitDeviceCase
{
    const char* pUnit;
    std::vector<std::string> answers; // to a mode query and a version query, relayed
};

// Each unit is the device that its keys describe; one unit after another on one receiver.
TEST(Turnover, EachUnitIsTheDeviceItsKeysDescribe)
{
    const std::vector<SUnitDeviceCase> cases = {
        {"-", {">JN2KMODE", ">JVERSION,TOLVAN_N2K,1.6.1,SN100200,BL2.1"}},
        {"device-version=1.6.2", {">JN2KMODE", ">JVERSION,TOLVAN_N2K,1.6.2,SN100200,BL2.1"}},
        {"model=OTHER_N2K serial-mode",
         {">JSERIALMODE", ">JVERSION,OTHER_N2K,1.6.1,SN100200,BL2.1"}},
        {"silent", {}},
        {"version-after=2", {">JN2KMODE"}},
    };
    std::string strList;
    for (const SUnitDeviceCase& c : cases)
    {
        strList += std::string(c.pUnit) + ";";
    }
    CSimRig rig(WithUnits(strList, 1000, 1000, 500));
    rig.Line("$JOFF");
    for (const SUnitDeviceCase& c : cases)
    {
        const std::uint64_t nAskedMs = rig.Sim().GetNowMs();
        const std::string strOut =
            rig.Line("\r\n$JRELAY,PORTC,$JN2KMODE\r\n$JRELAY,PORTC,$JVERSION", 100);
        std::vector<std::string> answers;
        for (const std::string& strBody : GoodSentences(strOut))
        {
            answers.push_back(strBody);
        }
        EXPECT_EQ(answers, c.answers) << c.pUnit;
        // Its wait is over, then the gap.
        WaitUntil(rig, nAskedMs + 500 + 1000);
    }
    const tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.units.size(), cases.size());
    for (const tsim::SUnitRecord& unit : report.units)
    {
        EXPECT_EQ(unit.strRemovedBecause, "not loaded within its wait") << unit.nNumber;
    }
}

// The wait runs from the tool's first question to the device, for the tool takes a while to find
// the receiver before it asks; a unit whose device is never asked (a receiver that does not act,
// a port the tool refuses) leaves its wait after the first command line the receiver understood.
TEST(Turnover, TheWaitRunsFromTheFirstQuestionToTheDevice)
{
    CSimRig rig(WithUnits("removal=receiver; dead", 1000, 1000, 1000));
    rig.Line("$JOFF", 800);                // understood at 0
    EXPECT_EQ(AskVersion(rig).size(), 1u); // asked at 800
    WaitUntil(rig, 1700);
    EXPECT_EQ(AskVersion(rig).size(), 1u) << "taken off before its wait from the question";
    WaitUntil(rig, 1800);
    tsim::SReport report = rig.Sim().GetReport();
    EXPECT_EQ(report.units[0].nRemovedMs, std::optional<std::uint64_t>(1800));
    EXPECT_EQ(report.units[0].nAskedMs, std::optional<std::uint64_t>(800));

    WaitUntil(rig, 2800);                          // the gap
    EXPECT_TRUE(rig.Line("\r\n$JI", 500).empty()); // understood, not acted on
    WaitUntil(rig, 3800);
    report = rig.Sim().GetReport();
    EXPECT_EQ(report.units[1].nSpokenToMs, std::optional<std::uint64_t>(2800));
    EXPECT_FALSE(report.units[1].nAskedMs.has_value());
    EXPECT_EQ(report.units[1].nRemovedMs, std::optional<std::uint64_t>(3800));
}

// A unit in its loader is not taken off by its wait while its image comes: its stay after the
// verdict decides. One left in its loader (the tool gave up on it) goes once its device has
// heard nothing for its wait.
TEST(Turnover, AUnitStaysWhileItsImageComesAndGoesWhenLeftInItsLoader)
{
    CSimRig rig(WithUnits("-; -", 1000, 1500, 300));
    rig.Line("$JOFF");
    rig.Line("\r\n$JCONN,C", 50);
    rig.Line("$JAPPTRANSFER", 250);
    EXPECT_TRUE(rig.Sim().GetReport().units[0].nLoaderMs.has_value());
    // Far longer than the wait in all, but never that long without a byte.
    const std::string strImage = MakeHexImage(40);
    for (std::size_t i = 0; i < strImage.size(); i += 200)
    {
        rig.Send(strImage.substr(i, 200), 250);
    }
    rig.Line("\r\n$JCONN,X", 50);
    tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.units[0].verdicts.size(), 1u);
    EXPECT_TRUE(report.units[0].verdicts[0].bOk);
    EXPECT_FALSE(report.units[0].nRemovedMs.has_value());
    const std::uint64_t nVerdictMs = report.units[0].verdicts[0].nTimeMs;
    WaitUntil(rig, nVerdictMs + 1500);
    report = rig.Sim().GetReport();
    EXPECT_EQ(report.units[0].nRemovedMs, std::optional<std::uint64_t>(nVerdictMs + 1500));
    EXPECT_EQ(report.units[0].strRemovedBecause, "its stay after the verdict is over");

    WaitUntil(rig, nVerdictMs + 1500 + 1000);
    rig.Line("\r\n$JCONN,C", 50);
    const std::uint64_t nEntryMs = rig.Sim().GetNowMs();
    rig.Line("$JAPPTRANSFER", 50);
    WaitUntil(rig, nEntryMs + 300);
    report = rig.Sim().GetReport();
    EXPECT_EQ(report.units[1].nLoaderMs, std::optional<std::uint64_t>(nEntryMs));
    EXPECT_EQ(report.units[1].nRemovedMs, std::optional<std::uint64_t>(nEntryMs + 300));
    EXPECT_EQ(report.units[1].strRemovedBecause, "its loader heard nothing for its wait");
    EXPECT_TRUE(report.units[1].verdicts.empty());
}

// A unit that is never spoken to waits for the PC, however long.
TEST(Turnover, AUnitWaitsForThePcToSpeakToIt)
{
    CSimRig rig(WithUnits("-; -", 1000, 1000, 500));
    rig.Wait(60000);
    const tsim::SReport report = rig.Sim().GetReport();
    EXPECT_FALSE(report.units[0].nRemovedMs.has_value());
    EXPECT_FALSE(report.units[1].nArrivedMs.has_value());
    EXPECT_EQ(AskVersion(rig).size(), 1u);
}

struct SRemovalCase
{
    const char* pName;
    const char* pRemoval;
    bool bReceiverAnswersInTheGap;
    bool bPortStays;
};

void PrintTo(const SRemovalCase& c, std::ostream* pOut)
{
    *pOut << c.pName;
}

class TurnoverRemoval : public testing::TestWithParam<SRemovalCase>
{
};

// What the PC sees of a removal, and of the next unit.
TEST_P(TurnoverRemoval, LooksToThePcAsItsModeSays)
{
    const SRemovalCase& c = GetParam();
    char name[] = "/tmp/tarvold-sim-turnover-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string strDir = name;
    {
        // The second unit brings a receiver of its own at 19200 unless the first left its own.
        const bool bDevice = std::string(c.pRemoval) == "device";
        CSimRig rig(WithUnits(std::string("removal=") + c.pRemoval + "; device-version=1.5.0" +
                                  (bDevice ? "" : " rate=19200"),
                              2000, 1000, 500));
        std::string strError;
        ASSERT_TRUE(rig.Sim().LinkPort(strDir, 4, strError)) << strError;
        rig.Line("$JOFF");
        EXPECT_EQ(AskVersion(rig).size(), 1u) << c.pName;
        rig.Wait(500); // its wait is over: taken off

        tsim::SReport report = rig.Sim().GetReport();
        EXPECT_FALSE(report.device.bPresent) << c.pName;
        EXPECT_EQ(report.receiver.bPresent, c.bReceiverAnswersInTheGap) << c.pName;
        EXPECT_EQ(rig.Sim().SlavePath().empty(), !c.bPortStays) << c.pName;
        EXPECT_EQ(rig.Sim().LinkPath().empty(), !c.bPortStays) << c.pName;
        if (c.bPortStays)
        {
            EXPECT_EQ(AskReceiver(rig), c.bReceiverAnswersInTheGap ? 1u : 0u) << c.pName;
            EXPECT_TRUE(AskVersion(rig).empty()) << c.pName;
        }
        else
        {
            EXPECT_TRUE(rig.Client().WaitHangUp(1000)) << c.pName;
            struct stat info
            {
            };
            EXPECT_NE(lstat((strDir + "/COM4").c_str(), &info), 0) << c.pName;
        }
        ASSERT_TRUE(report.units[0].nRemovedMs.has_value()) << c.pName;
        WaitUntil(rig, *report.units[0].nRemovedMs + 2000); // the gap is over

        // The next unit: on the old receiver, or with a receiver of its own at its own rate,
        // which talks as a receiver does at start (periodic output).
        EXPECT_FALSE(rig.Sim().SlavePath().empty()) << c.pName;
        char target[256] = {};
        ASSERT_GT(readlink((strDir + "/COM4").c_str(), target, sizeof target - 1), 0) << c.pName;
        EXPECT_EQ(std::string(target), rig.Sim().SlavePath()) << c.pName;
        rig.Reopen(c.bReceiverAnswersInTheGap ? 57600 : 19200);
        if (!c.bReceiverAnswersInTheGap)
        {
            EXPECT_FALSE(Starting(rig.Wait(1000), "GPGGA,").empty()) << c.pName;
        }
        EXPECT_EQ(AskVersion(rig),
                  (std::vector<std::string>{">JVERSION,TOLVAN_N2K,1.5.0,SN100200,BL2.1"}))
            << c.pName;
        report = rig.Sim().GetReport();
        EXPECT_TRUE(report.device.bPresent && report.receiver.bPresent) << c.pName;
        EXPECT_EQ(report.receiver.nStartRate, c.bReceiverAnswersInTheGap ? 57600u : 19200u);
    }
    std::system(("rm -rf '" + strDir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Turnover, TurnoverRemoval,
                         testing::Values(SRemovalCase{"device", "device", true, true},
                                         SRemovalCase{"receiver", "receiver", false, true},
                                         SRemovalCase{"port", "port", false, false}),
                         [](const testing::TestParamInfo<SRemovalCase>& param) {
                             return std::string(param.param.pName);
                         });

// A unit pulled in the middle of its image: its stream is cut where it was pulled and gets its
// verdict, the rest goes nowhere, and the next unit takes a whole image.
TEST(Turnover, AUnitPulledMidImageHasItsStreamCutThereAndTheNextTakesAWholeOne)
{
    CSimRig rig(WithUnits("drop-after=700; -", 1000, 1000, 5000));
    const std::string strImage = MakeHexImage(60);
    rig.Line("$JOFF");
    Update(rig, strImage);
    tsim::SReport report = rig.Sim().GetReport();
    ASSERT_EQ(report.units[0].verdicts.size(), 1u);
    EXPECT_FALSE(report.units[0].verdicts[0].bOk);
    EXPECT_EQ(report.units[0].verdicts[0].strEnding, "truncated");
    EXPECT_EQ(report.units[0].nPassThroughBytes, 700u);
    EXPECT_EQ(report.units[0].strRemovedBecause, "pulled after 700 pass-through bytes");
    // The receiver stayed and went on passing the rest through, to nobody.
    EXPECT_EQ(report.strPassThrough.size(),
              std::string("$JAPPTRANSFER\r\n").size() + strImage.size() + 2);
    EXPECT_FALSE(report.receiver.bPassThrough);

    rig.Wait(1000);
    Update(rig, strImage);
    report = rig.Sim().GetReport();
    ASSERT_EQ(report.units[1].verdicts.size(), 1u);
    EXPECT_TRUE(report.units[1].verdicts[0].bOk) << report.units[1].verdicts[0].strError;
    EXPECT_EQ(report.units[1].verdicts[0].nHexBytes, strImage.size());
    EXPECT_EQ(report.verdicts.size(), 2u);
}

// A unit that takes the port with it mid-image: the PC's bytes that were not read yet go with
// the port, and stepping goes on without them.
TEST(Turnover, APortPulledMidImageTakesTheUnreadBytesWithIt)
{
    CSimRig rig(WithUnits("drop-after=700 removal=port; -", 1000, 1000, 5000));
    const std::string strImage = MakeHexImage(60);
    rig.Line("$JOFF");
    rig.Line("\r\n$JCONN,C", 50);
    rig.Line("$JAPPTRANSFER", 50);
    rig.Send(strImage.substr(0, 2000), 50);
    EXPECT_TRUE(rig.LastStep());
    EXPECT_TRUE(rig.Client().WaitHangUp(1000));
    EXPECT_EQ(rig.Sim().GetReport().units[0].nPassThroughBytes, 700u);
    rig.Wait(1000);
    EXPECT_TRUE(rig.LastStep());
    rig.Reopen(57600);
    EXPECT_EQ(AskVersion(rig).size(), 1u);
    EXPECT_TRUE(rig.Sim().GetReport().units[1].nArrivedMs.has_value());
}

// A first unit that comes after a gap finds the fixture as it will itself leave it.
TEST(Turnover, BeforeTheFirstUnitTheFixtureIsAsThatUnitLeavesIt)
{
    struct SCase
    {
        const char* pRemoval;
        bool bReceiver; // answers before the unit comes
        bool bPort;     // is there before the unit comes
    };
    for (const SCase& c :
         {SCase{"device", true, true}, SCase{"receiver", false, true}, SCase{"port", false, false}})
    {
        char name[] = "/tmp/tarvold-sim-first-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        const std::string strDir = name;
        {
            std::string strError;
            auto pSim =
                tsim::CSimulator::Create(WithUnits(std::string("gap=1000 removal=") + c.pRemoval),
                                         tsim::EClockMode::Manual, strError);
            ASSERT_TRUE(pSim) << strError;
            ASSERT_TRUE(pSim->LinkPort(strDir, 2, strError)) << strError;
            EXPECT_EQ(pSim->SlavePath().empty(), !c.bPort) << c.pRemoval;
            EXPECT_EQ(pSim->LinkPath().empty(), !c.bPort) << c.pRemoval;
            tsim::SReport report = pSim->GetReport();
            EXPECT_EQ(report.receiver.bPresent, c.bReceiver) << c.pRemoval;
            EXPECT_FALSE(report.device.bPresent) << c.pRemoval;
            EXPECT_FALSE(report.units[0].nArrivedMs.has_value()) << c.pRemoval;
            ASSERT_TRUE(pSim->Step(1000, 0));
            report = pSim->GetReport();
            EXPECT_EQ(report.units[0].nArrivedMs, std::optional<std::uint64_t>(1000)) << c.pRemoval;
            EXPECT_TRUE(report.receiver.bPresent && report.device.bPresent) << c.pRemoval;
            EXPECT_EQ(pSim->LinkPath(), strDir + "/COM2") << c.pRemoval;
            CPtyClient client;
            ASSERT_TRUE(client.Open(pSim->LinkPath(), 57600)) << c.pRemoval;
            ASSERT_TRUE(client.Write("\r\n$JI\r\n"));
            ASSERT_TRUE(pSim->Step(100, 7));
            EXPECT_NE(client.ReadUntil("$>JI,", 2000).find("$>JI,"), std::string::npos)
                << c.pRemoval;
        }
        std::system(("rm -rf '" + strDir + "'").c_str());
    }
}

} // namespace
