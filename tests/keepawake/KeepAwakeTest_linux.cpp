// Keeping the machine up on Linux, against a bus of the test's own with a stand-in for logind:
// the lock asked for, counted across loads, given back with the last of them; a machine without
// a bus or without logind loads all the same; and both front ends hold it from the start of a load
// to its end, whichever way it ends.
#include "KeepAwake.h"
#include "LogindStandIn.h"
#include "PrivateBus.h"

#include "CliOptions.h"
#include "CliRunner.h"
#include "ConsoleReporter.h"
#include "DialogRig.h"
#include "HexImage.h"
#include "Loader.h"
#include "LoaderQM300.h"
#include "SimHarness.h"
#include "WaitClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

const char* const kFullSet = "sleep:shutdown:handle-lid-switch";

// ---- The hold itself --------------------------------------------------------------------------

// No system bus at all (a container), and a bus on which no logind runs (a minimal bench): a
// hold is taken and given back without a word, and nothing waits for an answer that never comes.
TEST(KeepAwake, WithoutABusOrWithoutLogindALoadGoesOnSilently)
{
    {
        const char* pszOld = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        const std::optional<std::string> old =
            pszOld ? std::optional<std::string>(pszOld) : std::nullopt;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tarvold-test-bus", 1);
        {
            const CKeepAwake hold;
            EXPECT_TRUE(CKeepAwake::IsHeld());
        }
        EXPECT_FALSE(CKeepAwake::IsHeld());
        if (old)
        {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", old->c_str(), 1);
        }
        else
        {
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        }
    }
    const CPrivateBus bus;
    const CKeepAwake hold;
    EXPECT_TRUE(CKeepAwake::IsHeld());
}

TEST(KeepAwake, OneLockForTheProcessWithItsReasonGivenBackWithTheLastHold)
{
    const CPrivateBus bus;
    const CLogindStandIn logind(bus.Address());
    auto pFirst = std::make_unique<CKeepAwake>();
    ASSERT_EQ(logind.HeldLocks(), 1);
    const std::vector<CLogindStandIn::SInhibit> calls = logind.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].strWhat, kFullSet);
    EXPECT_EQ(calls[0].strWho, "Tarvold");
    EXPECT_EQ(calls[0].strWhy, "Firmware update in progress: do not switch off");
    EXPECT_EQ(calls[0].strMode, "block");

    // A second load, on a thread of its own, shares the lock; the first one ending keeps it.
    std::unique_ptr<CKeepAwake> pSecond;
    std::thread([&] { pSecond = std::make_unique<CKeepAwake>(); }).join();
    pFirst.reset();
    EXPECT_EQ(logind.HeldLocks(), 1);
    EXPECT_TRUE(CKeepAwake::IsHeld());
    std::thread([&] { pSecond.reset(); }).join();
    EXPECT_EQ(logind.WaitForHeldLocks(0), 0);
    EXPECT_FALSE(CKeepAwake::IsHeld());
    EXPECT_EQ(logind.Calls().size(), 1u) << "one lock for the two loads";

    // The next load takes a new one.
    {
        const CKeepAwake again;
        EXPECT_EQ(logind.HeldLocks(), 1);
    }
    EXPECT_EQ(logind.WaitForHeldLocks(0), 0);
}

// Outside the active local session polkit refuses the lid switch: sleep and shutdown are held off
// all the same.
TEST(KeepAwake, WhereTheLidSwitchIsRefusedSleepAndShutdownStillAre)
{
    const CPrivateBus bus;
    const CLogindStandIn logind(bus.Address(), "handle-lid-switch");
    {
        const CKeepAwake hold;
        EXPECT_EQ(logind.HeldLocks(), 1);
    }
    const std::vector<CLogindStandIn::SInhibit> calls = logind.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].strWhat, kFullSet);
    EXPECT_EQ(calls[1].strWhat, "sleep:shutdown");
    EXPECT_EQ(logind.WaitForHeldLocks(0), 0);
}

// ---- Both front ends, every way a load ends ----------------------------------------------------

enum class EFrontEnd
{
    Cli,
    Dialog,
};

enum class EEnding
{
    Complete,
    Refused,  // the same version, not re-installed
    LineLost, // the cable pulled in the middle of the image
    Stopped,  // a termination request in the middle of the image (tarvold-cli)
};

struct SLoadCase
{
    const char* name;
    EFrontEnd frontEnd;
    EEnding ending;
};

void PrintTo(const SLoadCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// What the lock was at the waits of a load, looked at from the load's worker.
class CLockWatch
{
public:
    explicit CLockWatch(const CLogindStandIn& logind)
        : m_logind(logind)
    {
    }
    void Look()
    {
        const int nHeld = m_logind.HeldLocks();
        if (m_nWaits++ == 0)
        {
            m_nHeldAtFirstWait = nHeld;
        }
        m_nLeastHeld = std::min(m_nLeastHeld.load(), nHeld);
    }

    std::atomic<int> m_nWaits{0};
    std::atomic<int> m_nHeldAtFirstWait{-1};
    std::atomic<int> m_nLeastHeld{1000};

private:
    const CLogindStandIn& m_logind;
};

// tarvold-cli's load: its waits go to the harness after a look at the lock, and a stop comes in
// the middle of the image when asked for.
class CCliWaits : public cWaitClock
{
public:
    CCliWaits(CSimHarness& harness, CLockWatch& watch)
        : m_harness(harness)
        , m_watch(watch)
    {
    }
    void Wait(unsigned nMs) override
    {
        m_watch.Look();
        if (m_fnStop && m_harness.Sim().GetReport().strPassThrough.size() > 400)
        {
            std::exchange(m_fnStop, nullptr)();
        }
        m_harness.Wait(nMs);
    }

    std::function<void()> m_fnStop;

private:
    CSimHarness& m_harness;
    CLockWatch& m_watch;
};

// Runs tarvold-cli's load to its end; its exit code.
int RunCli(const tsim::SSimOptions& options, CLockWatch& watch, bool bStop)
{
    CSimHarness harness(options);
    CLoaderQM300::SetNextProbeRate(4800);
    const std::string strImage = MakeHexImage(30);
    SCliOptions cliOptions;
    cliOptions.nPort = harness.ComPort();
    std::FILE* pOut = std::tmpfile();
    std::FILE* pErr = std::tmpfile();
    CConsoleReporter reporter(pOut, pErr, EOutputMode::Plain);
    CCliRunner runner(cliOptions, reporter);
    CCliWaits waits(harness, watch);
    if (bStop)
    {
        waits.m_fnStop = [&runner] { runner.OnSignal(EStopSignal::Terminate); };
    }
    runner.SetLoaderSetup([&](CLoader& loader) {
        harness.Attach(loader);
        loader.SetWaitClock(&waits);
        loader.SetImage(reinterpret_cast<const unsigned char*>(strImage.data()),
                        static_cast<std::uint32_t>(strImage.size()));
    });
    const int nExit = runner.Run();
    std::fclose(pOut);
    std::fclose(pErr);
    return nExit;
}

class KeepAwakeLoad : public ::testing::TestWithParam<SLoadCase>
{
};

TEST_P(KeepAwakeLoad, HoldsTheMachineFromTheStartOfTheLoadToItsEnd)
{
    const SLoadCase& c = GetParam();
    const CPrivateBus bus;
    const CLogindStandIn logind(bus.Address());
    CLockWatch watch(logind);

    tsim::SSimOptions options;
    options.nPcRate = 19200;
    options.strVersion = c.ending == EEnding::Refused ? "1.6.2" : "1.6.1";
    if (c.ending == EEnding::LineLost)
    {
        options.nDropAfter = 600;
    }

    if (c.frontEnd == EFrontEnd::Cli)
    {
        const int nWanted[] = {0, 7, 8, 143};
        EXPECT_EQ(RunCli(options, watch, c.ending == EEnding::Stopped),
                  nWanted[static_cast<int>(c.ending)]);
    }
    else
    {
        CDialogRig rig(options);
        rig.fnAtWait = [&watch] { watch.Look(); };
        rig.m_dlg.SetLoadGuard(CKeepAwake::kReason, &CKeepAwake::Around);
        rig.m_dlg.SetFirmwareCheck([](int, int) { return std::string(); });
        // Every ending brings up a box while its load still runs.
        std::vector<std::string> reasons;
        rig.m_window.SetBoxHandler([&](const CFakeDialogWindow::SBox& box) {
            reasons.push_back(rig.m_window.BlockReason());
            return box.buttons == EMessageButtons::YesNo ? EMessageAnswer::No : EMessageAnswer::Ok;
        });
        rig.Open();
        rig.LoadToTheEnd();
        EXPECT_EQ(reasons, std::vector<std::string>{CKeepAwake::kReason})
            << "the session could end during the load";
        EXPECT_EQ(rig.m_window.BlockReason(), "") << "the session's end is still blocked";
    }

    EXPECT_GT(watch.m_nWaits.load(), 0);
    EXPECT_EQ(watch.m_nHeldAtFirstWait.load(), 1) << "not held from the start of the load";
    EXPECT_EQ(watch.m_nLeastHeld.load(), 1) << "let go during the load";
    EXPECT_EQ(logind.WaitForHeldLocks(0), 0) << "still held after the load";
    EXPECT_EQ(logind.Calls().size(), 1u);
    EXPECT_FALSE(CKeepAwake::IsHeld());
}

INSTANTIATE_TEST_SUITE_P(
    FrontEnds, KeepAwakeLoad,
    ::testing::Values(SLoadCase{"CliComplete", EFrontEnd::Cli, EEnding::Complete},
                      SLoadCase{"CliRefused", EFrontEnd::Cli, EEnding::Refused},
                      SLoadCase{"CliLineLost", EFrontEnd::Cli, EEnding::LineLost},
                      SLoadCase{"CliStopped", EFrontEnd::Cli, EEnding::Stopped},
                      SLoadCase{"DialogComplete", EFrontEnd::Dialog, EEnding::Complete},
                      SLoadCase{"DialogRefused", EFrontEnd::Dialog, EEnding::Refused},
                      SLoadCase{"DialogLineLost", EFrontEnd::Dialog, EEnding::LineLost}),
    [](const ::testing::TestParamInfo<SLoadCase>& testCase) {
        return std::string(testCase.param.name);
    });
} // namespace
