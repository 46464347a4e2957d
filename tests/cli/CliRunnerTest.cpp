// tarvold-cli's runner against the in-process simulated receiver, with the loader's waits on a
// virtual clock: how stop signals end a load, whatever it is doing.
#include "CliRunner.h"
#include "CliMessageSink.h"
#include "CommDev2.h"
#include "ConsoleReporter.h"
#include "HexImage.h"
#include "LoadState.h"
#include "Loader.h"
#include "LoaderQM300.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// A pipe whose write end is a stream for the reporter and whose read end the test watches.
class CWatchedStream
{
public:
    CWatchedStream()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0)
        {
            m_nRead = fds[0];
            m_pWrite = ::fdopen(fds[1], "w");
        }
    }
    ~CWatchedStream()
    {
        if (m_pWrite != nullptr)
        {
            std::fclose(m_pWrite);
        }
        if (m_nRead >= 0)
        {
            ::close(m_nRead);
        }
    }
    std::FILE* File() { return m_pWrite; }
    // Reads until the text has come (true) or 10 s passed.
    bool WaitFor(const std::string& strText)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_strSeen.find(strText) == std::string::npos)
        {
            if (Clock::now() >= deadline)
            {
                return false;
            }
            Drain(50);
        }
        return true;
    }
    std::string Text()
    {
        Drain(0);
        return m_strSeen;
    }

private:
    void Drain(int nTimeoutMs)
    {
        pollfd fd = {m_nRead, POLLIN, 0};
        while (::poll(&fd, 1, nTimeoutMs) > 0)
        {
            char buffer[4096];
            const ssize_t n = ::read(m_nRead, buffer, sizeof buffer);
            if (n <= 0)
            {
                return;
            }
            m_strSeen.append(buffer, static_cast<std::size_t>(n));
            nTimeoutMs = 0;
        }
    }

    int m_nRead = -1;
    std::FILE* m_pWrite = nullptr;
    std::string m_strSeen;
};

// Hands the load's waits to the harness, and runs an action once at the first wait where the
// condition holds.
class CTrigger : public cWaitClock
{
public:
    explicit CTrigger(CSimHarness& harness)
        : m_harness(harness)
    {
    }
    void Wait(unsigned nMs) override
    {
        if (m_fnAction && m_fnWhen && m_fnWhen())
        {
            auto fnAction = std::move(m_fnAction);
            m_fnAction = nullptr;
            fnAction();
        }
        m_harness.Wait(nMs);
    }
    std::function<bool()> m_fnWhen;
    std::function<void()> m_fnAction;

private:
    CSimHarness& m_harness;
};

// A runner on the simulated receiver, its output and errors watched.
struct SRunnerRig
{
    explicit SRunnerRig(const tsim::SSimOptions& simOptions)
        : harness(simOptions)
        , options(PortOptions(harness.ComPort()))
        , reporter(out.File(), err.File(), EOutputMode::Plain)
        , runner(options, reporter)
    {
        CLoaderQM300::SetNextProbeRate(4800);
        // Every conversation of the run (the load, --verify's check) on the virtual clock.
        runner.SetSessionSetup([this](CReceiverSession& session) { harness.Attach(session); });
    }
    static SCliOptions PortOptions(int nPort)
    {
        SCliOptions portOptions;
        portOptions.nPort = nPort;
        return portOptions;
    }

    CSimHarness harness;
    SCliOptions options;
    CWatchedStream out;
    CWatchedStream err;
    CConsoleReporter reporter;
    CCliRunner runner;
};

tsim::SSimOptions SimAt(unsigned nRate, const char* pszVersion = "1.6.1")
{
    tsim::SSimOptions simOptions;
    simOptions.nPcRate = nRate;
    simOptions.strVersion = pszVersion;
    return simOptions;
}

tsim::SSimOptions SimAt19200(const char* pszVersion = "1.6.1")
{
    return SimAt(19200, pszVersion);
}

struct SSignalCase
{
    const char* name;
    std::vector<EStopSignal> signals; // sent one after the other during the transfer
    int nExit;
    const char* mustSay; // in the error stream
    bool bStopped;       // the load was cut short
};

// Test logs name each case, not its bytes.
void PrintTo(const SSignalCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class CliRunnerSignals : public ::testing::TestWithParam<SSignalCase>
{
};

TEST_P(CliRunnerSignals, DuringTheTransfer)
{
    const SSignalCase& c = GetParam();
    SRunnerRig rig(SimAt19200());
    CSimHarness& harness = rig.harness;
    CWatchedStream& out = rig.out;
    CWatchedStream& err = rig.err;
    CCliRunner& runner = rig.runner;
    const std::string image = MakeHexImage(60);
    CTrigger trigger(harness);
    std::atomic<CLoader*> pLoader{nullptr};
    runner.SetLoaderSetup([&](CLoader& loader) {
        loader.SetWaitClock(&trigger);
        loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                        static_cast<std::uint32_t>(image.size()));
        pLoader = &loader;
    });
    // A few chunks into the image, send the signals, each once the runner has taken the last.
    trigger.m_fnWhen = [&] { return harness.Sim().GetReport().strPassThrough.size() > 400; };
    trigger.m_fnAction = [&] {
        for (std::size_t i = 0; i < c.signals.size(); ++i)
        {
            runner.OnSignal(c.signals[i]);
            const bool bLast = i + 1 == c.signals.size();
            if (!bLast)
            {
                ASSERT_TRUE(err.WaitFor("Press Ctrl-C again")) << err.Text();
            }
            else if (c.bStopped)
            {
                const auto deadline = Clock::now() + std::chrono::seconds(10);
                while (!pLoader.load()->IsStopRequested() && Clock::now() < deadline)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            else
            {
                ASSERT_TRUE(err.WaitFor("Press Ctrl-C again")) << err.Text();
            }
        }
    };

    const int nExit = runner.Run();
    EXPECT_EQ(nExit, c.nExit);
    EXPECT_NE(err.Text().find(c.mustSay), std::string::npos) << err.Text();
    const tsim::SReport report = harness.Sim().GetReport();
    if (c.bStopped)
    {
        EXPECT_NE(out.Text().find("Result: stopped on"), std::string::npos) << out.Text();
        EXPECT_EQ(out.Text().find("Load Completed."), std::string::npos);
        EXPECT_TRUE(report.verdicts.empty() || !report.verdicts.back().bOk);
    }
    else
    {
        ASSERT_FALSE(report.verdicts.empty());
        EXPECT_TRUE(report.verdicts.back().bOk);
    }
    // Given back either way.
    CCommDev2 after;
    EXPECT_TRUE(after.Open(harness.ComPort())) << after.GetOpenError().strOsText;
}

INSTANTIATE_TEST_SUITE_P(
    Policy, CliRunnerSignals,
    ::testing::Values(
        // A first Ctrl-C in the middle of the image only warns; the update goes on.
        SSignalCase{"OneCtrlCWarns", {EStopSignal::Interrupt}, 0, "Press Ctrl-C again", false},
        SSignalCase{"SecondCtrlCStops",
                    {EStopSignal::Interrupt, EStopSignal::Interrupt},
                    130,
                    "half-written",
                    true},
        // A termination or a lost terminal is meant: it stops at once.
        SSignalCase{"TerminateStops", {EStopSignal::Terminate}, 143, "half-written", true},
        SSignalCase{"HangUpStops", {EStopSignal::HangUp}, 129, "half-written", true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The device counts as being written from the moment it is told to enter its loader, before any
// byte of the image: a first Ctrl-C there only warns, and a stop there leaves it half-written.
TEST(CliRunner, AStopWhileTheDeviceEntersItsLoaderLeavesItHalfWritten)
{
    struct SCase
    {
        const char* name;
        EStopSignal signal;
        int nExit;
        const char* errMustSay;
        const char* outMustSay;
    };
    const SCase cases[] = {
        {"Ctrl-C", EStopSignal::Interrupt, 0, "Press Ctrl-C again", "Load Completed."},
        {"termination", EStopSignal::Terminate, 143, "The device is half-written",
         "firmware is incomplete"},
    };
    for (const SCase& c : cases)
    {
        SRunnerRig rig(SimAt19200());
        const std::string image = MakeHexImage(60);
        CTrigger trigger(rig.harness);
        rig.runner.SetLoaderSetup([&](CLoader& loader) {
            loader.SetWaitClock(&trigger);
            loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                            static_cast<std::uint32_t>(image.size()));
        });
        trigger.m_fnWhen = [&] {
            return rig.harness.Script().find("$JCONN,C") != std::string::npos &&
                   rig.harness.Sim().GetReport().strPassThrough.find(':') == std::string::npos;
        };
        trigger.m_fnAction = [&] {
            rig.runner.OnSignal(c.signal);
            ASSERT_TRUE(rig.err.WaitFor(c.errMustSay)) << c.name << rig.err.Text();
        };
        EXPECT_EQ(rig.runner.Run(), c.nExit) << c.name << rig.err.Text();
        EXPECT_NE(rig.out.Text().find(c.outMustSay), std::string::npos) << c.name << rig.out.Text();
    }
}

// Ctrl-Z is held off while the device is being written (from the moment it is told to enter its
// loader) and said as a first Ctrl-C is (the next Ctrl-C stops); before that, job control may
// suspend the tool as usual.
TEST(CliRunner, CtrlZIsHeldOffOnlyWhileTheDeviceIsWritten)
{
    for (const bool bThenCtrlC : {false, true})
    {
        SRunnerRig rig(SimAt19200());
        const std::string image = MakeHexImage(60);
        CTrigger trigger(rig.harness);
        std::vector<bool> held;
        std::vector<bool> heldInEntry;
        rig.runner.SetLoaderSetup([&](CLoader& loader) {
            loader.SetWaitClock(&trigger);
            loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                            static_cast<std::uint32_t>(image.size()));
        });
        trigger.m_fnWhen = [&] {
            // Asked at every wait before the device is told to enter its loader: never held off
            // there. From the pass-through to it on, always.
            const tsim::SReport report = rig.harness.Sim().GetReport();
            if (rig.harness.Script().find("$JCONN,C") == std::string::npos)
            {
                held.push_back(rig.runner.HoldSuspend());
                return false;
            }
            if (!report.device.bInLoader)
            {
                heldInEntry.push_back(rig.runner.HoldSuspend());
                return false;
            }
            // Then once a few chunks of the image have gone through.
            const std::size_t nImageAt = report.strPassThrough.find(':');
            return nImageAt != std::string::npos && report.strPassThrough.size() > nImageAt + 300;
        };
        trigger.m_fnAction = [&] {
            held.push_back(rig.runner.HoldSuspend());
            ASSERT_TRUE(rig.err.WaitFor("Not suspended (Ctrl-Z)")) << rig.err.Text();
            if (bThenCtrlC)
            {
                rig.runner.OnSignal(EStopSignal::Interrupt);
                ASSERT_TRUE(rig.err.WaitFor("Stopping on Ctrl-C")) << rig.err.Text();
            }
        };
        const int nExit = rig.runner.Run();
        ASSERT_GE(held.size(), 2u);
        EXPECT_TRUE(held.back()) << "held off in the image";
        held.pop_back();
        EXPECT_GT(held.size(), 10u);
        EXPECT_EQ(std::count(held.begin(), held.end(), true), 0) << "held off before the entry";
        ASSERT_FALSE(heldInEntry.empty());
        EXPECT_EQ(std::count(heldInEntry.begin(), heldInEntry.end(), false), 0)
            << "not held off while the device enters its loader";
        EXPECT_EQ(nExit, bThenCtrlC ? 130 : 0);
        const tsim::SReport report = rig.harness.Sim().GetReport();
        ASSERT_EQ(report.verdicts.size(), 1u);
        EXPECT_EQ(report.verdicts[0].bOk, !bThenCtrlC);
    }
    // No load: nothing to hold off.
    SRunnerRig idle(SimAt19200());
    EXPECT_FALSE(idle.runner.HoldSuspend());
}

// Ctrl-C while the same-version question waits for its answer stops at once: nobody has to
// answer first. The receiver's port is put back, and the result says what happened, not what the
// load would have done next.
TEST(CliRunner, CtrlCAtTheQuestionStopsAtOnce)
{
    SRunnerRig rig(SimAt(57600, "1.6.2"));
    CSimHarness& harness = rig.harness;
    CWatchedStream& out = rig.out;
    CWatchedStream& err = rig.err;
    CCliRunner& runner = rig.runner;
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    std::FILE* pIn = ::fdopen(input[0], "r"); // never written: nobody answers
    runner.SetInput(pIn, true);

    std::thread user([&] {
        if (out.WaitFor("[y/N]"))
        {
            runner.OnSignal(EStopSignal::Interrupt);
        }
    });
    const auto start = Clock::now();
    const int nExit = runner.Run();
    user.join();
    std::fclose(pIn);
    ::close(input[1]);
    EXPECT_EQ(nExit, 130);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(err.Text().find("Stopping on Ctrl-C"), std::string::npos) << err.Text();
    const std::string text = out.Text();
    EXPECT_NE(text.find("Result: stopped on Ctrl-C (exit code 130)\n  Nothing of the image was "
                        "sent: the device is unchanged. The receiver's port was put back to "
                        "57600 baud."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Restoring Settings"), std::string::npos) << "nothing was restoring";
    const tsim::SReport report = harness.Sim().GetReport();
    EXPECT_TRUE(report.verdicts.empty());
    EXPECT_EQ(report.receiver.rates.at('A'), 57600u);
    CCommDev2 after;
    EXPECT_TRUE(after.Open(harness.ComPort()));
}
// --verify asks the device after the update which firmware it runs: exit 0 only when it answers
// as this product with this image's version; 9 when it stays silent or still runs the old one.
TEST(CliRunner, VerifyConfirmsOnlyTheNewVersionFromTheDevice)
{
    struct
    {
        const char* name;
        tsim::EAfterUpdate afterUpdate;
        int nExit;
        const char* mustSay;
    } const cases[] = {
        {"announces the new version", tsim::EAfterUpdate::Announce, 0,
         "Confirmed: the device runs"},
        {"silent after its restart", tsim::EAfterUpdate::Silent, 9, "did not answer"},
        {"still the old version", tsim::EAfterUpdate::Old, 9, "still runs firmware 1.6.1"},
    };
    for (const auto& c : cases)
    {
        tsim::SSimOptions simOptions = SimAt19200();
        simOptions.eAfterUpdate = c.afterUpdate;
        SRunnerRig rig(simOptions);
        rig.options.bVerify = true;
        const std::string image = MakeHexImage(12);
        std::size_t nCommandsBefore = 0;
        rig.runner.SetLoaderSetup([&](CLoader& loader) {
            loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                            static_cast<std::uint32_t>(image.size()));
            nCommandsBefore = rig.harness.Sim().GetReport().commands.size();
        });
        EXPECT_EQ(rig.runner.Run(), c.nExit) << c.name;
        const std::string text = rig.out.Text() + rig.err.Text();
        EXPECT_NE(text.find(c.mustSay), std::string::npos) << c.name << ": " << text;
        // The question goes to the device through the receiver, at the rate it was put back to.
        const tsim::SReport report = rig.harness.Sim().GetReport();
        ASSERT_GT(report.commands.size(), nCommandsBefore);
        EXPECT_EQ(report.commands.back().strText, "$JRELAY,PORTC,$JVERSION") << c.name;
        EXPECT_EQ(report.commands.back().nLineSpeed, 19200u);
        EXPECT_TRUE(report.commands.back().bUnderstood);
    }
}

// Once the whole image has gone out the device has it: a line lost or a stop while the receiver
// is put back ends with exit 0, and a receiver that could not be put back is a warning; with
// --verify the device's answer decides.
struct SAfterImageCase
{
    const char* name;
    bool bDrop;    // the cable is pulled right after the image's last byte
    bool bVerify;  // --verify
    bool bStopped; // else: SIGTERM once the status says the update is complete
    int nExit;
    const char* outMustSay;
    const char* errMustSay;
    // Either says what was left undone: the simulator pulls the cable as the image ends, and the
    // verification's reopen may come before the line is gone or after it.
    const char* errOrSays = nullptr;
};

void PrintTo(const SAfterImageCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class CliRunnerAfterTheImage : public ::testing::TestWithParam<SAfterImageCase>
{
};

// Pass-through bytes up to the end of the image, in a load that runs its course.
std::size_t ImageEndInPassThrough(const std::string& image)
{
    SRunnerRig rig(SimAt19200());
    rig.runner.SetLoaderSetup([&](CLoader& loader) {
        loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                        static_cast<std::uint32_t>(image.size()));
    });
    EXPECT_EQ(rig.runner.Run(), 0);
    const std::size_t nAt = rig.harness.Sim().GetReport().strPassThrough.find(image);
    EXPECT_NE(nAt, std::string::npos);
    return nAt + image.size();
}

TEST_P(CliRunnerAfterTheImage, EndsCompleteAndSaysWhatWasLeftUndone)
{
    const SAfterImageCase& c = GetParam();
    const std::string image = MakeHexImage(30);
    tsim::SSimOptions simOptions = SimAt(38400);
    if (c.bDrop)
    {
        simOptions.nDropAfter = static_cast<unsigned>(ImageEndInPassThrough(image));
    }
    SRunnerRig rig(simOptions);
    rig.options.bVerify = c.bVerify;
    CTrigger trigger(rig.harness);
    rig.runner.SetLoaderSetup([&](CLoader& loader) {
        loader.SetWaitClock(&trigger);
        loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                        static_cast<std::uint32_t>(image.size()));
    });
    if (c.bStopped)
    {
        trigger.m_fnWhen = [&] { return !rig.harness.Sim().GetReport().verdicts.empty(); };
        trigger.m_fnAction = [&] {
            rig.runner.OnSignal(EStopSignal::Terminate);
            ASSERT_TRUE(rig.err.WaitFor("Stopping on")) << rig.err.Text();
        };
    }
    EXPECT_EQ(rig.runner.Run(), c.nExit);
    const std::string out = rig.out.Text();
    const std::string err = rig.err.Text();
    EXPECT_NE(out.find(c.outMustSay), std::string::npos) << out;
    EXPECT_TRUE(err.find(c.errMustSay) != std::string::npos ||
                (c.errOrSays != nullptr && err.find(c.errOrSays) != std::string::npos))
        << err;
    const tsim::SReport report = rig.harness.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_TRUE(report.verdicts[0].bOk);
    EXPECT_EQ(report.receiver.rates.at('A'), c.bDrop ? 19200u : 38400u);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CliRunnerAfterTheImage,
    ::testing::Values(
        SAfterImageCase{"LineLost", true, false, false, 0,
                        "Result: Status: Firmware Update Complete (exit code 0)",
                        "Warning: the receiver's port could not be put back: it stays at 19200 "
                        "baud"},
        SAfterImageCase{"LineLostWithVerify", true, true, false, 9,
                        "The image was sent, but the device did not confirm it.",
                        "Not confirmed: the port could not be opened again",
                        "Not confirmed: the device did not answer"},
        SAfterImageCase{"TerminateWhileThePortIsPutBack", false, false, true, 0,
                        "Stopped on a termination request (SIGTERM) once the whole image was "
                        "sent: the device has it.",
                        "The whole image was sent"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Without --verify nothing more goes on the wire after the update.
TEST(CliRunner, WithoutVerifyTheUpdateEndsWithTheRestoredRate)
{
    SRunnerRig rig(SimAt19200());
    const std::string image = MakeHexImage(12);
    rig.runner.SetLoaderSetup([&](CLoader& loader) {
        loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                        static_cast<std::uint32_t>(image.size()));
    });
    EXPECT_EQ(rig.runner.Run(), 0);
    const tsim::SReport report = rig.harness.Sim().GetReport();
    ASSERT_FALSE(report.commands.empty());
    EXPECT_EQ(report.commands.back().strText, "$JBAUD,19200");
}
} // namespace
