// What the closing line of tarvold-cli says, and its exit code, for every way a load can end.
#include "RunResult.h"
#include "UnitJudgement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace
{
// Scripts read the same codes on both systems, whatever signal or console event stopped the run.
TEST(RunResult, AStopEndsWithTheShellsCodeForItsSignal)
{
    // The shell's convention is 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is
    // 15 and gives 143, SIGHUP is 1 and gives 129.
    EXPECT_EQ(ExitCodeForSignal(EStopSignal::Interrupt), 130);
    EXPECT_EQ(ExitCodeForSignal(EStopSignal::Terminate), 143);
    EXPECT_EQ(ExitCodeForSignal(EStopSignal::HangUp), 129);
}

// A load's result: the receiver answered at 57600 and was moved to 19200.
SLoadResult Load(LoadStatus status, bool bLoaderEntered, bool bImageComplete, bool bRestored)
{
    SLoadResult load;
    load.status = status;
    load.bLoaderEntered = bLoaderEntered;
    load.bImageComplete = bImageComplete;
    load.nFoundBaudRate = 57600;
    load.bReceiverRestored = bRestored;
    load.nBaudRateNow = bRestored ? 57600 : 19200;
    return load;
}

// The device opened, answered and is the right product in both cases; only the version and the
// verdict differ. A default SConfirmation in the table stands for the case without these answers.
SConfirmation Answer(bool bConfirmed)
{
    SConfirmation confirmation;
    confirmation.bPortOpened = true;
    confirmation.bAnswered = true;
    confirmation.bThisProduct = true;
    confirmation.strVersion = bConfirmed ? "1.6.2" : "1.6.1";
    confirmation.bConfirmed = bConfirmed;
    return confirmation;
}

// One row of the table: the first four values after the name go into SummariseLoad, the rest are
// what must come out.
struct SSummaryCase
{
    const char* name;
    SLoadResult load;
    // Empty when nothing asked the run to stop.
    std::optional<EStopSignal> stop;
    bool bVerify;
    // Empty when the device was not asked, which differs from an SConfirmation that holds no
    // confirmation.
    std::optional<SConfirmation> confirmation;
    int nExit;
    bool bStopNamed;     // the result line names the stop (not after the whole image)
    const char* detail;  // must be in the detail ("" no detail at all)
    const char* warning; // must be in the warning ("" no warning at all)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SSummaryCase; a failing row is then shown by its name.
void PrintTo(const SSummaryCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class Summary : public ::testing::TestWithParam<SSummaryCase>
{
};

// An empty mustSay demands an empty text, so a row with "" fails when an unexpected message
// appears; otherwise the words need only occur somewhere in it.
void ExpectSays(const std::string& text, const char* mustSay, const char* what)
{
    if (mustSay[0] == '\0')
    {
        EXPECT_EQ(text, "") << what;
    }
    else
    {
        EXPECT_NE(text.find(mustSay), std::string::npos) << what << ": " << text;
    }
}

// Whether the whole image was sent decides how a stop counts. An Interrupt with kUntouched gives
// 130 and names the stop, whereas a Terminate with kComplete gives 0 and names none, because the
// device already has its firmware. With --verify, a complete image without a confirmation gives 9,
// stopped or not.
TEST_P(Summary, SaysWhatHappenedToTheDeviceAndTheReceiver)
{
    const SSummaryCase& c = GetParam();
    const SRunResult result = SummariseLoad(c.load, c.stop, c.bVerify, c.confirmation);
    EXPECT_EQ(result.nExitCode, c.nExit);
    EXPECT_EQ(result.status, c.load.status);
    // The stop is dereferenced only when bStopNamed is true, so a row that sets it must also give
    // a stop.
    EXPECT_EQ(result.strStoppedBy, c.bStopNamed ? SignalName(*c.stop) : "");
    ExpectSays(result.strDetail, c.detail, "detail");
    ExpectSays(result.strWarning, c.warning, "warning");
}

const SLoadResult kComplete = Load(STATUS_UPDATE_COMPLETE, true, true, true);
// The image is complete but the receiver is still at 19200, so the load counts as a success and
// the rate belongs in the warning.
const SLoadResult kCompleteNotPutBack = Load(STATUS_UPDATE_COMPLETE, true, true, false);
// No image byte went out, so the device must be reported as unchanged.
const SLoadResult kUntouched = Load(STATUS_DETECTING_FIRMWARE, false, false, true);
// The image was begun but not finished: the device must be reported as incomplete even though the
// receiver was put back.
const SLoadResult kCutOff = Load(STATUS_UPDATING_FIRMWARE, true, false, true);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    RunResult, Summary,
    ::testing::Values(
        //           name, load, stop, --verify, the device's answer,
        //           exit, stop named, detail, warning
        SSummaryCase{"Complete", kComplete, {}, false, {},
                     0, false, "", ""},
        SSummaryCase{"CompleteAndConfirmed", kComplete, {}, true, Answer(true),
                     0, false, "", ""},
        SSummaryCase{"CompleteButStillTheOldVersion", kComplete, {}, true, Answer(false),
                     9, false, "did not confirm", ""},
        // The line went away after the whole image: the device has it; the receiver stays.
        SSummaryCase{"LineLostAfterTheWholeImage", kCompleteNotPutBack, {}, false, {},
                     0, false, "", "stays at 19200 baud"},
        SSummaryCase{"LineLostAfterTheWholeImageWithVerify", kCompleteNotPutBack, {}, true,
                     SConfirmation{},
                     9, false, "did not confirm", "stays at 19200 baud"},
        SSummaryCase{"StoppedAfterTheWholeImage", kComplete, EStopSignal::Terminate, false, {},
                     0, false, "once the whole image was sent", ""},
        SSummaryCase{"StoppedAfterTheWholeImageWithVerify", kComplete, EStopSignal::Interrupt,
                     true, {},
                     9, false, "not asked to confirm", ""},
        SSummaryCase{"StoppedBeforeTheImage", kUntouched, EStopSignal::Interrupt, false, {},
                     130, true,
                     "the device is unchanged. The receiver's port was put back to 57600 baud.",
                     ""},
        SSummaryCase{"StoppedBeforeTheImageWithTheLineGone",
                     Load(STATUS_CONNECTED, false, false, false), EStopSignal::HangUp, false, {},
                     129, true, "the device is unchanged", "stays at 19200 baud"},
        SSummaryCase{"StoppedBeforeTheReceiverWasFound",
                     SLoadResult{STATUS_DETECTING_BAUD, false, false, true, 0, false, 0},
                     EStopSignal::Terminate, false, {},
                     143, true, "the device is unchanged.", ""},
        SSummaryCase{"StoppedInTheImage", kCutOff, EStopSignal::Interrupt, true, {},
                     130, true, "firmware is incomplete", ""},
        SSummaryCase{"LineLostInTheImage", Load(STATUS_CONNECTION_LOST, true, false, false), {},
                     false, {},
                     8, false, "firmware is incomplete", "stays at 19200 baud"},
        SSummaryCase{"LineLostBeforeTheImage", Load(STATUS_CONNECTION_LOST, false, false, false),
                     {}, false, {},
                     8, false, "the device is unchanged", "stays at 19200 baud"},
        SSummaryCase{"Refused", Load(STATUS_INCOMPATIBLE_PRODUCT, false, false, true), {}, true,
                     {},
                     6, false, "", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });
// clang-format on
} // namespace

namespace
{
// A station's unit: the result, its words, and whether the summary names it as half-written say
// the same thing. From the loader command on, a unit cut short is half-written, whether or not a
// byte of its image went out; an answer that was not its own confirms nothing.
TEST(RunResult, AUnitIsJudgedHalfWrittenAsItsWordsSay)
{
    struct SCase
    {
        const char* name;
        SLoadResult load;
        std::optional<SUnitAnswer> answer;
        int nStopCode;
        int nCode;
        const char* words;
        bool bHalfWritten;
    };
    const SLoadResult kEntered = Load(STATUS_CONNECTION_LOST, true, false, true);
    SLoadResult stoppedInEntry = Load(STATUS_UPDATING_FIRMWARE, true, false, true);
    stoppedInEntry.bStopped = true;
    SLoadResult stoppedBefore = Load(STATUS_DETECTING_FIRMWARE, false, false, true);
    stoppedBefore.bStopped = true;
    const SLoadResult kWhole = Load(STATUS_UPDATE_COMPLETE, true, true, true);
    SUnitAnswer lost;
    lost.bLost = true;
    SUnitAnswer other;
    other.bOtherUnit = true;
    SUnitAnswer confirmed{true, true, true, "1.6.2"};
    const SCase cases[] = {
        {"line lost in the loader entry", kEntered, std::nullopt, 0, 8, "incomplete", true},
        {"line lost before", Load(STATUS_CONNECTION_LOST, false, false, true), std::nullopt, 0, 8,
         "unchanged", false},
        {"stopped in the loader entry", stoppedInEntry, std::nullopt, 143, 143, "incomplete", true},
        {"stopped before", stoppedBefore, std::nullopt, 130, 130, "unchanged", false},
        {"receiver lost in the verification", kWhole, lost, 0, 8, "may be incomplete", true},
        {"another unit answered", kWhole, other, 0, 9, "another unit answered", false},
        {"confirmed", kWhole, confirmed, 0, 0, "confirmed", false},
    };
    for (const SCase& c : cases)
    {
        const SUnitResult judged = JudgeUnit(c.load, 'A', c.answer, c.nStopCode);
        EXPECT_EQ(judged.nCode, c.nCode) << c.name;
        EXPECT_NE(judged.strWords.find(c.words), std::string::npos) << c.name << judged.strWords;
        EXPECT_EQ(judged.bHalfWritten, c.bHalfWritten) << c.name;
    }
}
} // namespace
