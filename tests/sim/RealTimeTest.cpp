#include "HexImage.h"
#include "PtyClient.h"
#include "SimRig.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <optional>
#include <sys/ioctl.h>
#include <thread>

namespace
{

std::unique_ptr<tsim::CSimulator> MakeRealTime(const tsim::SSimOptions& options)
{
    std::string strError;
    auto pSim = tsim::CSimulator::Create(options, tsim::EClockMode::RealTime, strError);
    EXPECT_TRUE(pSim) << strError;
    return pSim;
}

// Polls the report until fnDone holds or 10 s pass (a bound that only catches a hang).
template <typename F>
bool WaitForReport(tsim::CSimulator& sim, F fnDone)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (fnDone(sim.GetReport()))
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Makes Run return when a test leaves early, so that waiting for it cannot hang.
struct SStopOnExit
{
    tsim::CSimulator* pSim;
    ~SStopOnExit() { pSim->RequestStop(); }
};

// The time of the first event that begins with strStart.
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

bool HasEvent(const tsim::SReport& report, const std::string& strText)
{
    return std::any_of(report.events.begin(), report.events.end(),
                       [&](const tsim::SEventRecord& event) { return event.strText == strText; });
}

TEST(RealTime, ServiceThreadAnswersRelaysAndSendsPeriodicOutput)
{
    tsim::SSimOptions options;
    auto pSim = MakeRealTime(options);
    ASSERT_TRUE(pSim);
    std::string strError;
    ASSERT_TRUE(pSim->Start(strError)) << strError;
    CPtyClient client;
    ASSERT_TRUE(client.Open(pSim->SlavePath(), 57600));
    EXPECT_NE(client.ReadUntil("$GPVTG", 5000).find("$GPVTG"), std::string::npos);
    ASSERT_TRUE(client.Write("\r\n$JOFF\r\n\r\n$JI\r\n"));
    EXPECT_NE(client.ReadUntil("$>JI,", 5000).find("$>JI,"), std::string::npos);
    ASSERT_TRUE(client.Write("\r\n$JRELAY,PORTC,$JVERSION\r\n"));
    EXPECT_NE(client.ReadUntil("$>JVERSION,TOLVAN_N2K,1.6.1,", 5000).find("1.6.1"),
              std::string::npos);
    pSim->Stop();
    EXPECT_GE(pSim->GetReport().commands.size(), 3u);
}

TEST(RealTime, ExclusiveClaimIsForgottenOnceThePcHasClosed)
{
#ifdef TIOCGEXCL
    tsim::SSimOptions options;
    auto pSim = MakeRealTime(options);
    ASSERT_TRUE(pSim);
    std::string strError;
    ASSERT_TRUE(pSim->Start(strError)) << strError;
    CPtyClient client;
    ASSERT_TRUE(client.Open(pSim->SlavePath(), 57600, true));
    int nExclusive = 0;
    ASSERT_EQ(ioctl(client.Fd(), TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 1);
    client.Close();
    EXPECT_TRUE(WaitForReport(
        *pSim, [](const tsim::SReport& r) { return HasEvent(r, "PC closed the port"); }));
    // Root could open an exclusive terminal anyway, so ask the terminal itself.
    ASSERT_TRUE(client.Open(pSim->SlavePath(), 57600));
    ASSERT_EQ(ioctl(client.Fd(), TIOCGEXCL, &nExclusive), 0);
    EXPECT_EQ(nExclusive, 0);
    pSim->Stop();
#else
    GTEST_SKIP() << "this kernel's headers cannot read the exclusive flag";
#endif
}

TEST(RealTime, LineSpeedReadsNoFasterThanTheWire)
{
    tsim::SSimOptions options;
    options.nPcRate = 4800;
    options.bLineSpeed = true;
    auto pSim = MakeRealTime(options);
    ASSERT_TRUE(pSim);
    std::string strError;
    ASSERT_TRUE(pSim->Start(strError)) << strError;
    CPtyClient client;
    ASSERT_TRUE(client.Open(pSim->SlavePath(), 4800));
    std::string strBurst = "$JOFF\r\n";
    for (int i = 0; i < 68; ++i)
    {
        strBurst += "\r\n$JI\r\n";
    }
    ASSERT_TRUE(client.Write(strBurst)); // 483 bytes: about a second at 4800 baud
    ASSERT_TRUE(
        WaitForReport(*pSim, [](const tsim::SReport& r) { return r.commands.size() == 69; }));
    pSim->Stop();
    const tsim::SReport report = pSim->GetReport();
    // Only a lower bound: a slow machine can only make it later.
    EXPECT_GE(report.commands.back().nTimeMs - report.commands.front().nTimeMs, 700u);
    EXPECT_EQ(report.receiver.nJiUnderstood, 68u);
}

// A receiver that stops reading: the terminal fills up and the PC's writes wait; nothing is lost,
// and the device gets every byte in order once the receiver reads again.
TEST(RealTime, StallMakesThePcWaitAndLosesNothing)
{
    constexpr std::uint64_t kStallAfter = 1000;
    constexpr unsigned kStallMs = 3000;
    tsim::SSimOptions options;
    options.nStallAfter = kStallAfter;
    options.nStallForMs = kStallMs;
    const auto before = std::chrono::steady_clock::now(); // no later than the simulator's start
    auto pSim = MakeRealTime(options);
    ASSERT_TRUE(pSim);
    std::string strError;
    ASSERT_TRUE(pSim->Start(strError)) << strError;
    CPtyClient client;
    ASSERT_TRUE(client.Open(pSim->SlavePath(), 57600));
    ASSERT_TRUE(client.Write("\r\n$JOFF\r\n$JCONN,C\r\n"));
    // Far more than the terminal holds.
    const std::string strImage = MakeHexImage(8000);
    const std::string strStream = "$JAPPTRANSFER\r\n" + strImage;
    auto writing = std::async(std::launch::async, [&] {
        const bool bOk = client.Write(strStream + "\r\n$JCONN,X\r\n");
        return std::make_pair(bOk, std::chrono::steady_clock::now());
    });

    // Every look at the simulator while it stalls finds exactly the bytes before the stall
    // passed on.
    std::size_t nStalledLooks = 0;
    const bool bDone = WaitForReport(*pSim, [&](const tsim::SReport& r) {
        const bool bStalled = EventTime(r, "receiver: stops reading the line").has_value() &&
                              !EventTime(r, "receiver: reads the line again").has_value();
        if (bStalled)
        {
            ++nStalledLooks;
            EXPECT_EQ(r.strPassThrough.size(), kStallAfter);
        }
        return !r.verdicts.empty();
    });
    const auto [bWritten, written] = writing.get();
    pSim->Stop();
    ASSERT_TRUE(bDone);
    EXPECT_TRUE(bWritten);
    EXPECT_GT(nStalledLooks, 0u);

    const tsim::SReport report = pSim->GetReport();
    const std::optional<std::uint64_t> nStart = EventTime(report, "receiver: stops reading");
    const std::optional<std::uint64_t> nEnd = EventTime(report, "receiver: reads the line again");
    ASSERT_TRUE(nStart && nEnd);
    EXPECT_GE(*nEnd - *nStart, kStallMs);
    // The PC could hand over its last byte only after the receiver read again.
    const auto nWrittenMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(written - before).count();
    EXPECT_GE(std::uint64_t(nWrittenMs), *nEnd);
    EXPECT_EQ(report.strPassThrough, strStream + "\r\n");
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_TRUE(report.verdicts[0].bOk) << report.verdicts[0].strError;
    EXPECT_EQ(report.verdicts[0].nHexBytes, strImage.size());
}

struct SEndCase
{
    const char* pName;
    tsim::SSimOptions options;
    tsim::EStopReason eReason;
    bool bWaitsForTheClose;
};

TEST(RealTime, RunStopsWhenTheUpdateOrTheSessionEnds)
{
    tsim::SSimOptions dropping;
    dropping.nDropAfter = 30;
    const std::vector<SEndCase> cases = {
        {"update ended", {}, tsim::EStopReason::UpdateEnded, true},
        {"line dropped", dropping, tsim::EStopReason::LineDropped, false},
    };
    for (const SEndCase& c : cases)
    {
        auto pSim = MakeRealTime(c.options);
        ASSERT_TRUE(pSim);
        auto running = std::async(std::launch::async, [&] { return pSim->Run(true); });
        SStopOnExit stop{pSim.get()};
        {
            CPtyClient client;
            ASSERT_TRUE(client.Open(pSim->SlavePath(), 57600));
            client.Write("\r\n$JOFF\r\n$JCONN,C\r\n$JAPPTRANSFER\r\n" + MakeHexImage(2) +
                         "\r\n$JCONN,X\r\n");
            // The update has not ended while the PC still holds its port.
            const auto eStatus = running.wait_for(std::chrono::milliseconds(300));
            EXPECT_EQ(eStatus == std::future_status::timeout, c.bWaitsForTheClose) << c.pName;
        }
        ASSERT_EQ(running.wait_for(std::chrono::seconds(15)), std::future_status::ready) << c.pName;
        EXPECT_EQ(running.get(), c.eReason) << c.pName;
    }
}

TEST(RealTime, RunStopsWhenThePcLetsGoWithoutAnImage)
{
    tsim::SSimOptions options;
    auto pSim = MakeRealTime(options);
    ASSERT_TRUE(pSim);
    auto running = std::async(std::launch::async, [&] { return pSim->Run(true); });
    SStopOnExit stop{pSim.get()};
    {
        CPtyClient client;
        ASSERT_TRUE(client.Open(pSim->SlavePath(), 57600));
        client.Write("\r\n$JI\r\n");
        client.ReadUntil("$>JI", 5000);
    }
    ASSERT_EQ(running.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_EQ(running.get(), tsim::EStopReason::SessionEnded);
    EXPECT_TRUE(pSim->GetReport().verdicts.empty());
}

// A PC that opens the port, says nothing the receiver understands and closes it again ends no
// session: the simulator keeps serving, and waits without spinning.
TEST(RealTime, AClosedPortThatSaidNothingKeepsTheRunWaitingWithoutSpinning)
{
    tsim::SSimOptions options;
    auto pSim = MakeRealTime(options);
    ASSERT_TRUE(pSim);
    auto running = std::async(std::launch::async, [&] { return pSim->Run(true); });
    SStopOnExit stop{pSim.get()};
    {
        CPtyClient client;
        ASSERT_TRUE(client.Open(pSim->SlavePath(), 4800)); // the receiver listens at 57600
        client.Write("\r\n$JI\r\n");
    }
    const std::clock_t cpuBefore = std::clock();
    EXPECT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::timeout)
        << "a session without a word the receiver understood ended the run";
    const double dCpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_LT(dCpuSeconds, 1.0) << "the simulator spun while it waited";
    pSim->RequestStop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(running.get(), tsim::EStopReason::Requested);
}

TEST(RealTime, RequestStopEndsRun)
{
    tsim::SSimOptions options;
    auto pSim = MakeRealTime(options);
    ASSERT_TRUE(pSim);
    auto running = std::async(std::launch::async, [&] { return pSim->Run(false); });
    SStopOnExit stop{pSim.get()};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pSim->RequestStop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(running.get(), tsim::EStopReason::Requested);
}

// With a unit list, a run that is to stop at the end stops when the last unit has gone and the
// fixture has stood empty for the gap, not at the end of an update.
TEST(RealTime, RunWithAUnitListEndsWhenTheLastUnitHasGone)
{
    tsim::SSimOptions options;
    options.units.resize(2);
    options.nWaitMs = 200;
    options.nGapMs = 300;
    auto pSim = MakeRealTime(options);
    ASSERT_TRUE(pSim);
    auto running = std::async(std::launch::async, [&] { return pSim->Run(true); });
    SStopOnExit stop{pSim.get()};
    CPtyClient client;
    ASSERT_TRUE(client.Open(pSim->SlavePath(), 57600));
    // Each unit's wait begins when the PC speaks to it, so keep speaking.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (running.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout &&
           std::chrono::steady_clock::now() < deadline)
    {
        client.Write("\r\n$JI\r\n");
    }
    ASSERT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(running.get(), tsim::EStopReason::UnitsGone);
    const tsim::SReport report = pSim->GetReport();
    ASSERT_EQ(report.units.size(), 2u);
    ASSERT_TRUE(report.units[1].nRemovedMs.has_value());
    // Both went at their wait; the run ended a gap after the last.
    EXPECT_GE(*report.units[1].nArrivedMs, *report.units[0].nRemovedMs + 300);
    EXPECT_GE(report.nNowMs, *report.units[1].nRemovedMs + 300);
}

// Several simulators in one process, as a station's tests may run them: one ports folder, one
// COM number each, and a number taken is taken.
TEST(RealTime, SeveralSimulatorsInOneProcessShareAPortsFolder)
{
    char name[] = "/tmp/tarvold-sim-shared-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string strDir = name;
    {
        std::vector<std::unique_ptr<tsim::CSimulator>> sims;
        std::string strError;
        for (int nCom = 1; nCom <= 3; ++nCom)
        {
            tsim::SSimOptions options;
            options.strVersion = "1.6." + std::to_string(nCom);
            sims.push_back(MakeRealTime(options));
            ASSERT_TRUE(sims.back());
            ASSERT_TRUE(sims.back()->LinkPort(strDir, nCom, strError)) << strError;
            ASSERT_TRUE(sims.back()->Start(strError)) << strError;
        }
        tsim::SSimOptions options;
        auto pOther = MakeRealTime(options);
        ASSERT_TRUE(pOther);
        EXPECT_FALSE(pOther->LinkPort(strDir, 2, strError));
        EXPECT_NE(strError.find("for another simulator"), std::string::npos) << strError;
        for (int nCom = 1; nCom <= 3; ++nCom)
        {
            CPtyClient client;
            ASSERT_TRUE(client.Open(strDir + "/COM" + std::to_string(nCom), 57600));
            ASSERT_TRUE(client.Write("\r\n$JOFF\r\n$JRELAY,PORTC,$JVERSION\r\n"));
            const std::string strWanted = "TOLVAN_N2K,1.6." + std::to_string(nCom) + ",";
            EXPECT_NE(client.ReadUntil(strWanted, 5000).find(strWanted), std::string::npos);
        }
    }
    // Every link and every claim went with its simulator.
    EXPECT_EQ(std::system(("rmdir '" + strDir + "'").c_str()), 0);
}

} // namespace
