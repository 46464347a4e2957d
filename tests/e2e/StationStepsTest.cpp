// The loader's part of a production station against the simulated receiver, on a virtual clock:
// what makes a unit (a device that answers), the gate that takes no new units, a port's own probe
// rate, and the watch that waits for a unit to be taken off.
#include "HexImage.h"
#include "LoadState.h"
#include "LoaderQM300.h"
#include "RemovalWatch.h"
#include "SimHarness.h"
#include "UnitGate.h"
#include "UnitList.h"
#include "VersionCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace
{
struct SStationLoad
{
    LoadStatus status = STATUS_NOT_CONNECTED;
    bool bImageComplete = false;
    bool bReceiverRestored = false;
    std::string strScript; // what this load sent, with its waits
};

// One load of a station's port: its own probe rate and the gate.
SStationLoad RunStationLoad(CSimHarness& harness, CUnitGate& gate, std::atomic<int>& nNextRate)
{
    static const std::string image = MakeHexImage(12);
    CLoadState state;
    state.SetPort(harness.ComPort());
    const std::size_t nScriptStart = harness.Script().size();
    CLoaderQM300 loader(state);
    harness.Attach(loader);
    loader.SetProbeRate(&nNextRate);
    loader.SetUnitGate(&gate);
    loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                    static_cast<std::uint32_t>(image.size()));
    loader.Load();
    EXPECT_EQ(harness.Problem(), "");
    return {state.GetStatus(), loader.HasSentWholeImage(), loader.IsReceiverRestored(),
            harness.Script().substr(nScriptStart)};
}

tsim::SSimOptions Sim(const char* pszUnits = nullptr)
{
    tsim::SSimOptions options;
    if (pszUnits != nullptr)
    {
        std::string strError;
        EXPECT_TRUE(tsim::ParseUnitList(pszUnits, "", options.units, strError)) << strError;
    }
    return options;
}

struct SUnitCase
{
    const char* name;
    tsim::SSimOptions sim;
    bool bCloseFirst;  // the station takes no new units
    bool bTaken;       // the gate holds a unit afterwards
    bool bImageSent;   // the device got its image
    LoadStatus status; // the load's last status
};

void PrintTo(const SUnitCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

tsim::SSimOptions SilentDevice()
{
    tsim::SSimOptions options;
    options.bSilent = true;
    return options;
}

tsim::SSimOptions OnPortC()
{
    tsim::SSimOptions options;
    options.cPcPort = 'C';
    return options;
}

class StationUnits : public testing::TestWithParam<SUnitCase>
{
};

// A unit is a device that answers (or a receiver on a port the PC may not use); a mute device is
// an empty fixture, and once the gate is closed nothing new is taken. Whatever the case, the
// receiver's port is put back.
TEST_P(StationUnits, AreTakenThroughTheGate)
{
    const SUnitCase& c = GetParam();
    CSimHarness harness(c.sim);
    CUnitGate gate;
    int nTakes = 0;
    gate.SetOnTake([&nTakes] { ++nTakes; });
    if (c.bCloseFirst)
    {
        EXPECT_FALSE(gate.Close());
    }
    std::atomic<int> nNextRate{4800};
    const SStationLoad load = RunStationLoad(harness, gate, nNextRate);
    EXPECT_EQ(gate.IsHeld(), c.bTaken);
    EXPECT_EQ(nTakes, c.bTaken ? 1 : 0);
    EXPECT_EQ(load.bImageComplete, c.bImageSent);
    EXPECT_EQ(load.status, c.status);
    EXPECT_TRUE(load.bReceiverRestored);
    const tsim::SReport report = harness.Sim().GetReport();
    EXPECT_EQ(report.verdicts.size(), c.bImageSent ? 1u : 0u);
    EXPECT_EQ(report.receiver.rates.at(report.receiver.cPcPort), report.receiver.nStartRate)
        << "the receiver's port is put back";
    // A mute device is not kept waiting for the 3.5 s a single load gives it before loading.
    if (c.sim.bSilent)
    {
        EXPECT_EQ(load.strScript.find("<wait 3500>"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Station, StationUnits,
    testing::Values(
        SUnitCase{"answering", Sim(), false, true, true, STATUS_UPDATE_COMPLETE},
        SUnitCase{"mute", SilentDevice(), false, false, false, STATUS_DEVICE_NOT_DETECTED},
        SUnitCase{"closed", Sim(), true, false, false, STATUS_DEVICE_NOT_DETECTED},
        SUnitCase{"wrong_port", OnPortC(), false, true, false, STATUS_CANNOT_REPROGRAM_PORT},
        SUnitCase{"wrong_port_closed", OnPortC(), true, false, false, STATUS_DEVICE_NOT_DETECTED}),
    [](const testing::TestParamInfo<SUnitCase>& param) { return param.param.name; });

// A port's detection advances its own probe rate, never the process-wide one of single loads.
TEST(Station, APortKeepsItsOwnProbeRate)
{
    CLoaderQM300::SetNextProbeRate(4800);
    CSimHarness harness(Sim());
    CUnitGate gate;
    std::atomic<int> nNextRate{4800};
    RunStationLoad(harness, gate, nNextRate);
    EXPECT_EQ(nNextRate.load(), 115200) << "found at 57600, the next to try is the one after it";
    EXPECT_EQ(CLoaderQM300::GetNextProbeRate(), 4800);
}

// The first unit of a fixture as the watch knows it after its load: the simulator's first
// receiver, its device at the version it had.
SUnitIdentity FirstUnit()
{
    return {"1234567,1,3,15052026,01/01/3000,01/01/3000,6.3,SIM", "TOLVAN_N2K", {"1.6.1"}};
}

struct SWatchCase
{
    const char* name;
    const char* units;          // the fixture's units; the first is on it from the start
    CRemovalWatch::EAsk ask;    // what is asked
    CRemovalWatch::EEnding end; // how the watch ends
};

void PrintTo(const SWatchCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class StationRemoval : public testing::TestWithParam<SWatchCase>
{
};

// The watch goes on while the unit answers and ends once it has been taken off: 3 s without an
// answer, a port that went with it, or the first answer of a unit that took its place, however
// soon it came (another model word, another version, another receiver).
TEST_P(StationRemoval, EndsWhenTheUnitIsTakenOff)
{
    const SWatchCase& c = GetParam();
    CSimHarness harness(Sim(c.units));
    CLoadState state;
    state.SetPort(harness.ComPort());
    CRemovalWatch watch(state, 57600, c.ask, FirstUnit());
    harness.Attach(watch.GetSession());
    EXPECT_EQ(watch.Run(), c.end);
    EXPECT_EQ(harness.Problem(), "");
    const tsim::SReport report = harness.Sim().GetReport();
    ASSERT_TRUE(report.units[0].nRemovedMs.has_value());
    // It stayed until the unit left (its wait of 20 s runs from the first question), and ended
    // no later than 3 questions after that.
    EXPECT_GE(harness.NowMs(), *report.units[0].nRemovedMs);
    EXPECT_LE(harness.NowMs(), *report.units[0].nRemovedMs + 4 * CRemovalWatch::kIntervalMs);
    EXPECT_GE(harness.NowMs(), 20000u);
    EXPECT_EQ(report.verdicts.size(), 0u) << "nothing but questions went to the unit";
}

INSTANTIATE_TEST_SUITE_P(
    Station, StationRemoval,
    testing::Values(SWatchCase{"device", "wait=20000 removal=device; gap=60000",
                               CRemovalWatch::EAsk::Device, CRemovalWatch::EEnding::Removed},
                    SWatchCase{"receiver", "wait=20000 removal=receiver; gap=60000",
                               CRemovalWatch::EAsk::Device, CRemovalWatch::EEnding::Removed},
                    SWatchCase{"receiver_asked", "wait=20000 removal=receiver; gap=60000",
                               CRemovalWatch::EAsk::Receiver, CRemovalWatch::EEnding::Removed},
                    SWatchCase{"port", "wait=20000 removal=port; gap=60000",
                               CRemovalWatch::EAsk::Device, CRemovalWatch::EEnding::PortGone},
                    SWatchCase{"another_model", "wait=20000; model=OTHER_N2K gap=1000",
                               CRemovalWatch::EAsk::Device, CRemovalWatch::EEnding::Replaced},
                    SWatchCase{"another_version", "wait=20000; device-version=1.5.0 gap=1000",
                               CRemovalWatch::EAsk::Device, CRemovalWatch::EEnding::Replaced},
                    SWatchCase{"another_receiver",
                               "wait=20000 removal=receiver; pc-port=C gap=1000 wait=60000",
                               CRemovalWatch::EAsk::Receiver, CRemovalWatch::EEnding::Replaced}),
    [](const testing::TestParamInfo<SWatchCase>& param) { return param.param.name; });

// A unit whose device answers is not taken for removed while it stays; a stop ends the watch.
TEST(Station, AWatchEndsOnAStop)
{
    CSimHarness harness(Sim());
    CLoadState state;
    state.SetPort(harness.ComPort());
    CRemovalWatch watch(state, 57600, CRemovalWatch::EAsk::Device, FirstUnit());
    harness.Attach(watch.GetSession());
    struct CStopLater : cWaitClock
    {
        CSimHarness* pHarness = nullptr;
        CRemovalWatch* pWatch = nullptr;
        void Wait(unsigned nMs) override
        {
            pHarness->Wait(nMs);
            if (pHarness->NowMs() >= 30000)
            {
                pWatch->RequestStop();
            }
        }
    } stopLater;
    stopLater.pHarness = &harness;
    stopLater.pWatch = &watch;
    watch.GetSession().SetWaitClock(&stopLater);
    EXPECT_EQ(watch.Run(), CRemovalWatch::EEnding::Stopped);
    EXPECT_GE(harness.NowMs(), 30000u);
}
// A station's verification knows the unit it asks: its receiver going, another receiver, or the
// port going while it is asked is a lost line, and a device that answers with another model word
// or a version the unit never had is another unit. Either ends the check at once, and what
// answers after it is not taken for this unit's answer.
TEST(Station, AVerificationTellsItsUnitFromTheNextOne)
{
    struct SCase
    {
        const char* name;
        const char* units;
        bool bAnswered;
        bool bLost;
        bool bOtherUnit;
    };
    const SCase cases[] = {
        {"its own answer", "wait=60000", true, false, false},
        {"its receiver taken off", "silent wait=1000 removal=receiver; gap=60000", false, true,
         false},
        {"its port taken off", "silent wait=1000 removal=port; gap=60000", false, true, false},
        {"another receiver in its place", "silent wait=1000 removal=receiver; gap=500 wait=60000",
         false, true, false},
        {"another model on its receiver", "silent wait=1000; model=OTHER_N2K gap=500 wait=60000",
         false, false, true},
        {"another version on its receiver",
         "silent wait=1000; device-version=1.5.0 gap=500 wait=60000", false, false, true},
    };
    for (const SCase& c : cases)
    {
        CSimHarness harness(Sim(c.units));
        CLoadState state;
        state.SetPort(harness.ComPort());
        CVersionCheck check(state, 57600);
        check.SetIdentity(FirstUnit());
        harness.Attach(check.GetSession());
        check.Run();
        const CVersionCheck::SResult& result = check.GetResult();
        EXPECT_EQ(result.bAnswered, c.bAnswered) << c.name;
        EXPECT_EQ(result.bLost, c.bLost) << c.name;
        EXPECT_EQ(result.bOtherUnit, c.bOtherUnit) << c.name;
        // It ended at the change, not after its 30 questions.
        EXPECT_LT(harness.NowMs(), 10000u) << c.name;
    }
}
} // namespace
