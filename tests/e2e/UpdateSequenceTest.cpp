// The whole update sequence against the simulated receiver on a pseudo-terminal, with the
// loader's waits on a virtual clock: every decision of the sequence, its statuses, its message
// boxes and the exact bytes it puts on the wire.

#include "BuildInfo.h"
#include "CommDev2.h"
#include "HexImage.h"
#include "LoadState.h"
#include "LoaderQM300.h"
#include "Sha256.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{

class CRecordingMessages : public cMessageSink
{
public:
    EMessageAnswer ShowMessage(const SMessage& message) override
    {
        messages.push_back(message);
        if (message.buttons == EMessageButtons::YesNo)
        {
            return answer;
        }
        return EMessageAnswer::Ok;
    }
    std::vector<SMessage> messages;
    EMessageAnswer answer = EMessageAnswer::No;
};

// Records every status the load sets (a status set twice in a row once), and hands each wait of
// the load to the harness after running the test's hook.
class CStatusWatch : public cWaitClock
{
public:
    CStatusWatch(CLoadState& state, CSimHarness& harness)
        : m_state(state)
        , m_harness(harness)
    {
        m_state.SetChangeListener([this] { Note(); });
    }
    ~CStatusWatch() override { m_state.SetChangeListener(nullptr); }
    CStatusWatch(const CStatusWatch&) = delete;
    CStatusWatch& operator=(const CStatusWatch&) = delete;

    void Wait(unsigned nMs) override
    {
        if (onWait)
        {
            onWait();
        }
        m_harness.Wait(nMs);
    }
    std::vector<LoadStatus> statuses;
    std::function<void()> onWait; // runs at the start of every wait of the load

private:
    void Note()
    {
        const LoadStatus status = m_state.GetStatus();
        // Not connected is the status of a reset state, before the load sets its first one.
        if (status != STATUS_NOT_CONNECTED && (statuses.empty() || statuses.back() != status))
        {
            statuses.push_back(status);
        }
    }

    CLoadState& m_state;
    CSimHarness& m_harness;
};

struct SOutcome
{
    LoadStatus status = STATUS_NOT_CONNECTED;
    std::vector<LoadStatus> statuses;
    std::vector<SMessage> messages;
    int nRestoreBaud = 0;
    bool bReceiverRestored = false;
    bool bImageComplete = false;
    std::uint64_t nElapsedMs = 0;
    std::size_t nScriptStart = 0; // where this load's part of the harness script begins
};

tsim::SSimOptions Options(unsigned nRate = 57600)
{
    tsim::SSimOptions options;
    options.nPcRate = nRate;
    return options;
}

class UpdateSequence : public ::testing::Test
{
protected:
    void SetUp() override { CLoaderQM300::SetNextProbeRate(4800); }

    // One load as the dialog runs it: reset, port, loader, loading flag, Load, then reset.
    SOutcome RunLoad(CSimHarness& harness, EMessageAnswer answer = EMessageAnswer::No,
                     int nPort = 0, const std::string* pImage = nullptr)
    {
        SOutcome outcome;
        outcome.nScriptStart = harness.Script().size();
        const std::uint64_t nStart = harness.NowMs();
        CRecordingMessages messages;
        messages.answer = answer;
        CStatusWatch watch(state, harness);
        watch.onWait = m_onWait;

        state.Reset();
        state.SetPort(nPort != 0 ? nPort : harness.ComPort());
        {
            CLoaderQM300 loader(state);
            harness.Attach(loader);
            loader.SetWaitClock(&watch);
            loader.SetMessageSink(&messages);
            const std::string& image = pImage != nullptr ? *pImage : m_image;
            loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                            static_cast<std::uint32_t>(image.size()));
            state.SetLoading(true);
            m_pLoader = &loader;
            loader.Load();
            m_pLoader = nullptr;
            outcome.nRestoreBaud = state.GetRestoreBaudRate();
            outcome.bReceiverRestored = loader.IsReceiverRestored();
            outcome.bImageComplete = loader.HasSentWholeImage();
        }
        outcome.status = state.GetStatus();
        outcome.statuses = watch.statuses;
        outcome.messages = messages.messages;
        outcome.nElapsedMs = harness.NowMs() - nStart;
        state.SetLoading(false);
        state.Reset();
        EXPECT_EQ(harness.Problem(), "");
        return outcome;
    }

    static std::vector<std::string> MessageTexts(const SOutcome& outcome)
    {
        std::vector<std::string> texts;
        for (const SMessage& m : outcome.messages)
        {
            texts.push_back(m.strText);
        }
        return texts;
    }

    CLoadState state;
    std::string m_image = MakeHexImage(12, 0x08000000);
    std::function<void()> m_onWait;
    CLoader* m_pLoader = nullptr; // while RunLoad runs one
};

using Statuses = std::vector<LoadStatus>;
const Statuses kCompleteWithRestore = {STATUS_DETECTING_BAUD,     STATUS_CONNECTED,
                                       STATUS_DETECTING_FIRMWARE, STATUS_UPDATING_FIRMWARE,
                                       STATUS_UPDATE_COMPLETE,    STATUS_RESTORING_SETTINGS,
                                       STATUS_UPDATE_COMPLETE};

// ---- Finding the receiver --------------------------------------------------------------------

class ProbeRates : public UpdateSequence, public ::testing::WithParamInterface<unsigned>
{
};

TEST_P(ProbeRates, FindsTheReceiverUpdatesAndPutsItsRateBack)
{
    const unsigned nRate = GetParam();
    CSimHarness harness(Options(nRate));
    const SOutcome outcome = RunLoad(harness);

    EXPECT_EQ(outcome.status, STATUS_UPDATE_COMPLETE);
    EXPECT_EQ(outcome.statuses, kCompleteWithRestore);
    EXPECT_EQ(outcome.nRestoreBaud, static_cast<int>(nRate));
    EXPECT_EQ(MessageTexts(outcome), std::vector<std::string>{"Load Completed."});

    const tsim::SReport report = harness.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_TRUE(report.verdicts[0].bOk) << report.verdicts[0].strError;
    EXPECT_EQ(report.verdicts[0].nHexBytes, m_image.size());
    EXPECT_EQ(report.receiver.rates.at('A'), nRate) << "the receiver is back at its own rate";
    EXPECT_FALSE(report.receiver.bPassThrough);
    // Even a receiver that already listens at 19200 is sent the move to 19200.
    EXPECT_NE(harness.Script().find("\r\n$JBAUD,19200\r\n"), std::string::npos);
    EXPECT_NE(harness.Script().rfind("\r\n$JBAUD," + std::to_string(nRate) + "\r\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EveryRate, ProbeRates,
                         ::testing::Values(4800u, 9600u, 19200u, 38400u, 57600u, 115200u));

TEST_F(UpdateSequence, NoReceiverIsNotDetectedAfterTwentyProbes)
{
    tsim::SSimOptions options = Options();
    options.bDead = true;
    CSimHarness harness(options);
    const SOutcome outcome = RunLoad(harness);
    EXPECT_EQ(outcome.status, STATUS_DEVICE_NOT_DETECTED);
    EXPECT_EQ(outcome.statuses, (Statuses{STATUS_DETECTING_BAUD, STATUS_DEVICE_NOT_DETECTED}));
    EXPECT_TRUE(outcome.messages.empty());
    // 20 attempts of close 200 + open 500 + 200 + 100, each followed by 300.
    EXPECT_EQ(outcome.nElapsedMs, 20u * 1300u);
}

// The receiver at 9600 hears the probes of attempts 2, 8, 14 and 20 (the cycle starts at 4800).
TEST_F(UpdateSequence, AnAnswerToTheTwentiethProbeComesTooLate)
{
    struct
    {
        unsigned nAnswerAfter;
        LoadStatus expected;
    } const cases[] = {{3, STATUS_UPDATE_COMPLETE}, {4, STATUS_DEVICE_NOT_DETECTED}};
    for (const auto& c : cases)
    {
        CLoaderQM300::SetNextProbeRate(4800);
        tsim::SSimOptions options = Options(9600);
        options.nAnswerAfter = c.nAnswerAfter;
        CSimHarness harness(options);
        EXPECT_EQ(RunLoad(harness).status, c.expected)
            << "answers the probe no. " << c.nAnswerAfter;
    }
}

// ---- Which receiver port ---------------------------------------------------------------------

// Each case is a fresh run: the receiver port found by a load is kept for the next one.
struct SPortCase
{
    const char* name;
    std::function<void(tsim::SSimOptions&)> setUp;
    LoadStatus expected;
};

// Test logs name each case, not its bytes.
void PrintTo(const SPortCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class ReceiverPorts : public UpdateSequence, public ::testing::WithParamInterface<SPortCase>
{
};

TEST_P(ReceiverPorts, OnlyPortsAAndBMayReprogram)
{
    tsim::SSimOptions options = Options();
    GetParam().setUp(options);
    CSimHarness harness(options);
    const SOutcome outcome = RunLoad(harness);
    EXPECT_EQ(outcome.status, GetParam().expected);
    const tsim::SReport report = harness.Sim().GetReport();
    if (GetParam().expected == STATUS_UPDATE_COMPLETE)
    {
        ASSERT_EQ(report.verdicts.size(), 1u);
        EXPECT_TRUE(report.verdicts[0].bOk);
        return;
    }
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_TRUE(report.verdicts.empty());
    // Refused before anything was changed but the rate, which is put back: whatever else listens
    // on that port of the receiver must still hear it.
    EXPECT_EQ(report.receiver.rates.at(options.cPcPort), options.nPcRate);
    const std::string script = harness.Script();
    const std::string restore = "\r\n$JBAUD," + std::to_string(options.nPcRate) + "\r\n<wait 500>";
    EXPECT_EQ(script.substr(script.size() - restore.size()), restore)
        << "the rate goes back last, with its pause";
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ReceiverPorts,
    ::testing::Values(
        SPortCase{"PortA", [](tsim::SSimOptions& o) { o.cPcPort = 'A'; }, STATUS_UPDATE_COMPLETE},
        SPortCase{"PortB", [](tsim::SSimOptions& o) { o.cPcPort = 'B'; }, STATUS_UPDATE_COMPLETE},
        SPortCase{"PortC", [](tsim::SSimOptions& o) { o.cPcPort = 'C'; },
                  STATUS_CANNOT_REPROGRAM_PORT},
        SPortCase{"PortD", [](tsim::SSimOptions& o) { o.cPcPort = 'D'; },
                  STATUS_CANNOT_REPROGRAM_PORT},
        SPortCase{"PortU", [](tsim::SSimOptions& o) { o.cPcPort = 'U'; },
                  STATUS_CANNOT_REPROGRAM_PORT},
        // The check comes after the last "$JSHOW": an answer to the tenth still counts; none by
        // then is "not detected".
        SPortCase{"AnswerToTheTenthShow", [](tsim::SSimOptions& o) { o.nShowAfter = 10; },
                  STATUS_UPDATE_COMPLETE},
        SPortCase{"NoAnswerToTenShows", [](tsim::SSimOptions& o) { o.nShowAfter = 11; },
                  STATUS_DEVICE_NOT_DETECTED}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A second load of the same run starts probing where the first left off and does not ask for
// the receiver port again.
TEST_F(UpdateSequence, ASecondLoadCarriesTheProbeRateAndTheReceiverPortOver)
{
    CSimHarness harness(Options(57600));
    const SOutcome first = RunLoad(harness);
    ASSERT_EQ(first.status, STATUS_UPDATE_COMPLETE);
    EXPECT_NE(harness.Script().find("$JSHOW"), std::string::npos);
    // 57600 answered the fifth probe; the next rate of the cycle is where the second load starts.
    EXPECT_EQ(CLoaderQM300::GetNextProbeRate(), 115200);
    const std::size_t nCommandsBefore = harness.Sim().GetReport().commands.size();

    // The device now runs this very version: re-install it.
    const SOutcome second = RunLoad(harness, EMessageAnswer::Yes);
    EXPECT_EQ(second.status, STATUS_UPDATE_COMPLETE);
    const std::string secondScript = harness.Script().substr(second.nScriptStart);
    EXPECT_EQ(secondScript.find("$JSHOW"), std::string::npos) << "the port was still known";
    const tsim::SReport report = harness.Sim().GetReport();
    ASSERT_GT(report.commands.size(), nCommandsBefore);
    EXPECT_EQ(report.commands[nCommandsBefore].nLineSpeed, 115200u);
    EXPECT_EQ(report.verdicts.size(), 2u);
}

// ---- The device on port C ---------------------------------------------------------------------

// A device that answers as another product is never loaded, whatever its version: one of a
// model that identification knows with another device type, and one whose model word it does not
// know at all (only a device that gives no version reply is loaded unchecked).
TEST_F(UpdateSequence, RefusesAnotherProductAndPutsTheReceiverBack)
{
    for (const char* pModel : {"N2K", "OTHER_X"})
    {
        CLoaderQM300::SetNextProbeRate(4800);
        tsim::SSimOptions options = Options();
        options.strModel = pModel;
        options.strVersion = BuildInfo::kFirmwareVersion; // refused whatever its version
        CSimHarness harness(options);
        const SOutcome outcome = RunLoad(harness);
        EXPECT_EQ(outcome.status, STATUS_INCOMPATIBLE_PRODUCT) << pModel;
        // Straight from restoring to the refusal: nothing reads "Firmware Update Complete".
        EXPECT_EQ(outcome.statuses,
                  (Statuses{STATUS_DETECTING_BAUD, STATUS_CONNECTED, STATUS_DETECTING_FIRMWARE,
                            STATUS_RESTORING_SETTINGS, STATUS_INCOMPATIBLE_PRODUCT}))
            << pModel;
        EXPECT_TRUE(outcome.messages.empty()) << pModel;
        const tsim::SReport report = harness.Sim().GetReport();
        EXPECT_TRUE(report.passThroughSessions.empty())
            << pModel << ": something reached the device";
        EXPECT_EQ(harness.Script().find("$JAPPTRANSFER"), std::string::npos) << pModel;
        EXPECT_EQ(report.receiver.rates.at('A'), 57600u) << pModel;
    }
}

TEST_F(UpdateSequence, TheSameVersionIsReinstalledOnlyWhenTheUserSaysYes)
{
    struct
    {
        EMessageAnswer answer;
        LoadStatus expected;
        std::size_t nVerdicts;
    } const cases[] = {{EMessageAnswer::No, STATUS_NO_UPDATE_REQUIRED, 0},
                       {EMessageAnswer::Yes, STATUS_UPDATE_COMPLETE, 1}};
    for (const auto& c : cases)
    {
        CLoaderQM300::SetNextProbeRate(4800);
        tsim::SSimOptions options = Options();
        options.strVersion = BuildInfo::kFirmwareVersion;
        CSimHarness harness(options);
        const SOutcome outcome = RunLoad(harness, c.answer);
        EXPECT_EQ(outcome.status, c.expected);
        ASSERT_FALSE(outcome.messages.empty());
        EXPECT_EQ(outcome.messages[0].strText,
                  "Firmware is the same. No update is required. Continue anyway?");
        EXPECT_EQ(outcome.messages[0].buttons, EMessageButtons::YesNo);
        EXPECT_NE(std::find(outcome.statuses.begin(), outcome.statuses.end(), STATUS_FIRMWARE_SAME),
                  outcome.statuses.end());
        if (c.answer == EMessageAnswer::No)
        {
            EXPECT_EQ(outcome.statuses,
                      (Statuses{STATUS_DETECTING_BAUD, STATUS_CONNECTED, STATUS_DETECTING_FIRMWARE,
                                STATUS_FIRMWARE_SAME, STATUS_RESTORING_SETTINGS,
                                STATUS_NO_UPDATE_REQUIRED}));
        }
        const tsim::SReport report = harness.Sim().GetReport();
        EXPECT_EQ(report.verdicts.size(), c.nVerdicts);
        EXPECT_EQ(report.receiver.rates.at('A'), 57600u) << "put back either way";
    }
}

// Versions are compared byte for byte: anything but the exact text goes ahead without asking.
TEST_F(UpdateSequence, AVersionThatOnlyBeginsWithThisOneIsAnotherVersion)
{
    for (const char* pVersion : {"1.6.20", "1.6.2 ", "1.6.1", "2.0.0"})
    {
        CLoaderQM300::SetNextProbeRate(4800);
        tsim::SSimOptions options = Options();
        options.strVersion = pVersion;
        CSimHarness harness(options);
        const SOutcome outcome = RunLoad(harness);
        EXPECT_EQ(outcome.status, STATUS_UPDATE_COMPLETE) << pVersion;
        EXPECT_EQ(MessageTexts(outcome), std::vector<std::string>{"Load Completed."}) << pVersion;
    }
}

// A device in serial mode (mode 2) gets only its receiver rate put back: no restoring status.
TEST_F(UpdateSequence, SerialModeRestoresOnlyTheRate)
{
    tsim::SSimOptions options = Options();
    options.bSerialMode = true;
    CSimHarness harness(options);
    const SOutcome outcome = RunLoad(harness);
    EXPECT_EQ(outcome.status, STATUS_UPDATE_COMPLETE);
    EXPECT_EQ(outcome.statuses,
              (Statuses{STATUS_DETECTING_BAUD, STATUS_CONNECTED, STATUS_DETECTING_FIRMWARE,
                        STATUS_UPDATING_FIRMWARE, STATUS_UPDATE_COMPLETE}));
    EXPECT_EQ(harness.Sim().GetReport().receiver.rates.at('A'), 57600u);
}

// ---- Entering the device's loader -------------------------------------------------------------

std::string AfterLastVersionRequest(const std::string& script)
{
    const std::string request = "$JRELAY,PORTC,$JVERSION\r\n";
    const std::size_t nAt = script.rfind(request);
    return nAt == std::string::npos ? std::string() : script.substr(nAt + request.size());
}

TEST_F(UpdateSequence, AnAnsweringDeviceIsToldTheSizeFiveTimes)
{
    CSimHarness harness(Options());
    const SOutcome outcome = RunLoad(harness);
    ASSERT_EQ(outcome.status, STATUS_UPDATE_COMPLETE);
    // The entry line ends in the two characters '\' and 'n', then the line's own CR LF.
    const std::string entry = "\r\n$JAPPTRANSFER," + std::to_string(m_image.size()) + "\\n\r\n";
    const std::string expected = "$JCONN,C\r\n<wait 50>" + entry + "<wait 50>" + entry +
                                 "<wait 50>" + entry + "<wait 50>" + entry + "<wait 50>" + entry +
                                 "<wait 1000>\r\n$JCONN,X\r\n<wait 1000>"
                                 "\r\n$JBAUD,19200,PORTC\r\n<wait 100>\r\n$JCONN,C\r\n<wait 1000>" +
                                 m_image.substr(0, 50);
    const std::string after = AfterLastVersionRequest(harness.Script());
    EXPECT_EQ(after.substr(0, expected.size()), expected);
}

TEST_F(UpdateSequence, ASilentDeviceGetsThePlainEntryCommandAndALongPause)
{
    tsim::SSimOptions options = Options();
    options.bSilent = true;
    CSimHarness harness(options);
    const SOutcome outcome = RunLoad(harness);
    EXPECT_EQ(outcome.status, STATUS_UPDATE_COMPLETE);
    // Mode 0: nothing to restore but the rate.
    EXPECT_EQ(outcome.statuses,
              (Statuses{STATUS_DETECTING_BAUD, STATUS_CONNECTED, STATUS_DETECTING_FIRMWARE,
                        STATUS_UPDATING_FIRMWARE, STATUS_UPDATE_COMPLETE}));
    const std::string script = harness.Script();
    const std::string relay = "\r\n$JRELAY,PORTC,$JN2KMODE\r\n$JRELAY,PORTC,$JVERSION\r\n";
    std::size_t nRelays = 0;
    for (std::size_t at = script.find(relay); at != std::string::npos;
         at = script.find(relay, at + 1))
    {
        ++nRelays;
    }
    EXPECT_EQ(nRelays, 10u);
    const std::string expected = "<wait 1000><wait 3500>$JBAUD,19200,PORTC\r\n<wait 100>"
                                 "$JCONN,C\r\n<wait 50><wait 1000>$JAPPTRANSFER\r\n<wait 4000>" +
                                 m_image.substr(0, 50);
    const std::string after = AfterLastVersionRequest(script);
    EXPECT_EQ(after.substr(0, expected.size()), expected);
    const tsim::SReport report = harness.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_TRUE(report.verdicts[0].bOk);
}

// The version is looked at before each wait: an answer to the ninth request is seen by the tenth
// attempt, an answer to the tenth never is, and the device is treated as silent.
TEST_F(UpdateSequence, TheAnswerToTheTenthVersionRequestComesTooLate)
{
    struct
    {
        unsigned nVersionAfter;
        bool bSilentPath;
    } const cases[] = {{9, false}, {10, true}};
    for (const auto& c : cases)
    {
        CLoaderQM300::SetNextProbeRate(4800);
        tsim::SSimOptions options = Options();
        options.nVersionAfter = c.nVersionAfter;
        CSimHarness harness(options);
        const SOutcome outcome = RunLoad(harness);
        EXPECT_EQ(outcome.status, STATUS_UPDATE_COMPLETE);
        const std::string after = AfterLastVersionRequest(harness.Script());
        EXPECT_EQ(after.rfind("<wait 1000><wait 3500>$JBAUD,19200,PORTC\r\n", 0) == 0,
                  c.bSilentPath)
            << "version answered from request no. " << c.nVersionAfter;
        EXPECT_EQ(after.rfind("$JCONN,C\r\n<wait 50>\r\n$JAPPTRANSFER,", 0) == 0, !c.bSilentPath);
    }
}

// ---- The port ---------------------------------------------------------------------------------

// ---- How a load ends ----------------------------------------------------------------------

// What the device has at the end of a load, by the simulator's account.
enum class EDevice
{
    Untouched,  // no image reached its loader
    Incomplete, // its loader found the image cut off
    Complete,   // its loader accepted the whole image
};

// Where in the pass-through stream to the device the image begins and ends.
struct SImageSpan
{
    std::size_t nStart = 0;
    std::size_t nEnd = 0;
};

// A load that ends otherwise than by running its course: the line goes away (the simulator
// pulls the cable after a number of pass-through bytes), or a front end stops it at the first
// wait where a condition holds. Each says what that means for the device, and leaves the
// receiver's port as it found it whenever the line is still there to do so.
struct SEndingCase
{
    const char* name;
    // Pass-through bytes before the simulator pulls the cable; null: never.
    std::function<unsigned(const SImageSpan&)> dropAfter;
    // The load is stopped at the first wait where this holds; null: never.
    std::function<bool(const CLoadState&, const tsim::SReport&, const SImageSpan&)> stopWhen;
    LoadStatus status;
    const char* box;        // the one message box ("" none)
    const char* boxMustSay; // ... and what its detail says
    EDevice device;
    bool bReceiverBack; // the receiver's port is back at its own rate, its pass-through ended
};

void PrintTo(const SEndingCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class Endings : public UpdateSequence, public ::testing::WithParamInterface<SEndingCase>
{
protected:
    // The span of the image in the pass-through stream of a load that runs its course (the
    // same for every case: found once).
    SImageSpan FindImageSpan()
    {
        static std::optional<SImageSpan> span;
        if (!span)
        {
            span = RunToFindImageSpan();
        }
        return *span;
    }
    SImageSpan RunToFindImageSpan()
    {
        CSimHarness harness(Options());
        RunLoad(harness, EMessageAnswer::No, 0, &m_longImage);
        const std::string& stream = harness.Sim().GetReport().strPassThrough;
        const std::size_t nStart = stream.find(m_longImage);
        EXPECT_NE(nStart, std::string::npos);
        return {nStart, nStart + m_longImage.size()};
    }

    const std::string m_longImage = MakeHexImage(60, 0x08000000);
};

TEST_P(Endings, SayWhatTheyMeanForTheDeviceAndPutTheReceiverBack)
{
    const SEndingCase& c = GetParam();
    const SImageSpan span = FindImageSpan();
    CLoaderQM300::SetNextProbeRate(4800);
    tsim::SSimOptions options = Options();
    if (c.dropAfter)
    {
        options.nDropAfter = c.dropAfter(span);
    }
    CSimHarness harness(options);
    bool bStopped = false;
    m_onWait = [&] {
        if (c.stopWhen && !bStopped && c.stopWhen(state, harness.Sim().GetReport(), span))
        {
            bStopped = true;
            m_pLoader->RequestStop();
        }
    };
    const SOutcome outcome = RunLoad(harness, EMessageAnswer::No, 0, &m_longImage);

    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(static_cast<bool>(c.stopWhen), bStopped) << "the condition to stop never held";
    if (std::string(c.box).empty())
    {
        EXPECT_EQ(MessageTexts(outcome), std::vector<std::string>{});
    }
    else
    {
        ASSERT_EQ(outcome.messages.size(), 1u);
        EXPECT_EQ(outcome.messages[0].strText, c.box);
        EXPECT_NE(outcome.messages[0].strDetail.find(c.boxMustSay), std::string::npos)
            << outcome.messages[0].strDetail;
    }

    const tsim::SReport report = harness.Sim().GetReport();
    switch (c.device)
    {
    case EDevice::Untouched:
        EXPECT_TRUE(report.verdicts.empty());
        EXPECT_FALSE(outcome.bImageComplete);
        break;
    case EDevice::Incomplete:
        ASSERT_EQ(report.verdicts.size(), 1u);
        EXPECT_FALSE(report.verdicts[0].bOk);
        EXPECT_FALSE(outcome.bImageComplete);
        break;
    case EDevice::Complete:
        ASSERT_EQ(report.verdicts.size(), 1u);
        EXPECT_TRUE(report.verdicts[0].bOk) << report.verdicts[0].strError;
        EXPECT_TRUE(outcome.bImageComplete);
        break;
    }
    // "Firmware Update Complete" only ever for a device that has its whole image.
    EXPECT_EQ(std::find(outcome.statuses.begin(), outcome.statuses.end(), STATUS_UPDATE_COMPLETE) !=
                  outcome.statuses.end(),
              c.device == EDevice::Complete);
    EXPECT_EQ(outcome.bReceiverRestored, c.bReceiverBack);
    EXPECT_EQ(report.receiver.rates.at('A'), c.bReceiverBack ? 57600u : 19200u);
    if (c.bReceiverBack)
    {
        EXPECT_FALSE(report.receiver.bPassThrough);
    }
    // A lost line ends the load at once: at most a chunk more went out after it was gone.
    if (c.dropAfter && c.device == EDevice::Incomplete)
    {
        const std::string script = harness.Script();
        const std::size_t nImageAt = script.find(m_longImage.substr(0, 50));
        ASSERT_NE(nImageAt, std::string::npos);
        EXPECT_LT(script.size() - nImageAt, 600u) << "kept streaming into a dead port";
    }
}

bool StatusIs(const CLoadState& state, LoadStatus status)
{
    return state.GetStatus() == status;
}

INSTANTIATE_TEST_SUITE_P(
    UpdateSequence, Endings,
    ::testing::Values(
        SEndingCase{"LineLostInTheImage",
                    [](const SImageSpan& span) { return unsigned(span.nStart + 300); }, nullptr,
                    STATUS_CONNECTION_LOST, "Update incomplete.", "firmware is incomplete",
                    EDevice::Incomplete, false},
        // The answering device's entry lines pass through before the image does. The device
        // was told to enter its loader: it waits there, no longer running its firmware.
        SEndingCase{"LineLostDuringLoaderEntry", [](const SImageSpan&) { return 5u; }, nullptr,
                    STATUS_CONNECTION_LOST, "Update incomplete.", "firmware is incomplete",
                    EDevice::Untouched, false},
        // The device has everything: the update is complete, but the receiver cannot be put
        // back.
        SEndingCase{"LineLostRightAfterTheWholeImage",
                    [](const SImageSpan& span) { return unsigned(span.nEnd); }, nullptr,
                    STATUS_UPDATE_COMPLETE, "Load Completed.", "stays at 19200 baud",
                    EDevice::Complete, false},
        SEndingCase{"StoppedWhileAskingTheDevice", nullptr,
                    [](const CLoadState& state, const tsim::SReport&, const SImageSpan&) {
                        return StatusIs(state, STATUS_DETECTING_FIRMWARE);
                    },
                    STATUS_DETECTING_FIRMWARE, "", "", EDevice::Untouched, true},
        SEndingCase{"StoppedInLoaderEntryWithThePassThroughOn", nullptr,
                    [](const CLoadState&, const tsim::SReport& report, const SImageSpan&) {
                        return report.receiver.bPassThrough;
                    },
                    STATUS_DETECTING_FIRMWARE, "", "", EDevice::Untouched, true},
        SEndingCase{"StoppedInTheImage", nullptr,
                    [](const CLoadState&, const tsim::SReport& report, const SImageSpan& span) {
                        return report.strPassThrough.size() > span.nStart + 300;
                    },
                    STATUS_UPDATING_FIRMWARE, "", "", EDevice::Incomplete, true},
        SEndingCase{"StoppedAfterTheWholeImage", nullptr,
                    [](const CLoadState& state, const tsim::SReport&, const SImageSpan&) {
                        return StatusIs(state, STATUS_UPDATE_COMPLETE);
                    },
                    STATUS_UPDATE_COMPLETE, "Load Completed.", "", EDevice::Complete, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- The image ------------------------------------------------------------------------------

// The image is checked against what the build recorded of it before anything else happens: a
// damaged one is refused with a box that says so, with nothing opened or sent, and the status
// left at "Not Connected" (nothing was connected).
TEST_F(UpdateSequence, ADamagedImageIsRefusedBeforeAnythingIsSent)
{
    const std::string good = MakeHexImage(12, 0x08000000);
    std::string changed = good;
    changed[good.size() / 2] = changed[good.size() / 2] == '0' ? '1' : '0';
    SResourceRecord record;
    record.nSize = good.size();
    record.sha256 = CSha256::Of(good.data(), good.size());
    SResourceRecord longer = record;
    ++longer.nSize;
    struct
    {
        const char* name;
        const unsigned char* pData;
        std::size_t nSize;
        std::optional<SResourceRecord> recorded; // none: the bytes are taken as recorded
        std::string mustSay;
    } const cases[] = {
        {"missing", nullptr, 0, std::nullopt, "image is missing"},
        {"empty", reinterpret_cast<const unsigned char*>(good.data()), 0, std::nullopt,
         "image is missing"},
        {"of another size", reinterpret_cast<const unsigned char*>(good.data()), good.size(),
         longer, "holds " + std::to_string(good.size()) + " bytes where "},
        {"one byte changed", reinterpret_cast<const unsigned char*>(changed.data()), changed.size(),
         record, "differs from the one it was built with"},
    };
    for (const auto& c : cases)
    {
        CSimHarness harness(Options());
        CRecordingMessages messages;
        state.Reset();
        state.SetPort(harness.ComPort());
        {
            CLoaderQM300 loader(state);
            harness.Attach(loader);
            loader.SetMessageSink(&messages);
            loader.SetImage(c.pData, static_cast<std::uint32_t>(c.nSize));
            if (c.recorded)
            {
                loader.SetImageRecord(*c.recorded);
            }
            loader.Load();
            EXPECT_TRUE(loader.IsImageDamaged()) << c.name;
        }
        EXPECT_EQ(state.GetStatus(), STATUS_NOT_CONNECTED) << c.name;
        ASSERT_EQ(messages.messages.size(), 1u) << c.name;
        EXPECT_EQ(messages.messages[0].strText, "The firmware image in this program is damaged.");
        EXPECT_TRUE(messages.messages[0].bWarning);
        EXPECT_NE(messages.messages[0].strDetail.find(c.mustSay), std::string::npos)
            << c.name << ": " << messages.messages[0].strDetail;
        EXPECT_NE(messages.messages[0].strDetail.find("Nothing was sent"), std::string::npos);
        EXPECT_EQ(harness.Script(), "") << c.name << ": something went on the wire";
        EXPECT_EQ(harness.Sim().GetReport().nFromPcTotal, 0u) << c.name;
    }
}

// Baud detection closes and reopens the port at every rate; another program that tries the port
// at any moment of the load, those gaps included, finds it taken.
TEST_F(UpdateSequence, ThePortIsOursFromTheFirstOpenToTheEnd)
{
    CSimHarness harness(Options(57600));
    int nTries = 0;
    int nTaken = 0;
    m_onWait = [&] {
        CCommDev2 intruder;
        ++nTries;
        if (intruder.Open(harness.ComPort()))
        {
            ++nTaken;
        }
        else
        {
            EXPECT_EQ(intruder.GetOpenError().kind, EOpenError::Busy);
        }
    };
    const SOutcome outcome = RunLoad(harness);
    EXPECT_EQ(outcome.status, STATUS_UPDATE_COMPLETE);
    EXPECT_GT(nTries, 20);
    EXPECT_EQ(nTaken, 0) << "another program got the port during the load";

    // Given back at the end.
    CCommDev2 after;
    EXPECT_TRUE(after.Open(harness.ComPort()));
}

TEST_F(UpdateSequence, APortThatDoesNotOpenSaysWhy)
{
    CSimHarness harness(Options());
    // Another program holds the port: a child process (a lock of this very process would be
    // its own, never another program's). It holds until its pipe is closed.
    const std::string strPort = harness.PortsDir() + "/COM" + std::to_string(harness.ComPort());
    int held[2];
    int release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const int fd = open(strPort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char cHeld = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(held[1], &cHeld, 1);
        char cEnd = 0;
        close(release[1]);
        (void)!read(release[0], &cEnd, 1);
        _exit(0);
    }
    close(release[0]);
    char cHeld = 0;
    ASSERT_EQ(read(held[0], &cHeld, 1), 1);
    ASSERT_EQ(cHeld, 'y');
    SOutcome outcome = RunLoad(harness);
    close(release[1]);
    close(held[0]);
    close(held[1]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(outcome.status, STATUS_INVALID_PORT);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0].strText, "Comport in Use!");
    EXPECT_NE(outcome.messages[0].strDetail.find("another program"), std::string::npos)
        << outcome.messages[0].strDetail;

    // A COM number that maps to nothing.
    outcome = RunLoad(harness, EMessageAnswer::No, 99);
    EXPECT_EQ(outcome.status, STATUS_INVALID_PORT);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_NE(outcome.messages[0].strDetail.find("There is no COM99"), std::string::npos)
        << outcome.messages[0].strDetail;
}

} // namespace
