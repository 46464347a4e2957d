/*
 * Checks what a console reporter writes in its plain, terminal and JSON modes, and how a message
 * sink answers a yes/no question through it. Each test builds snapshots, messages or results with
 * the small helpers, passes them to a reporter that writes into temporary files, then reads those
 * files back and compares text. Reading back leaves the file ready for more output, so a test can
 * look at the text between two calls. Where time matters, a variable replaces the clock, so paces
 * and times left come out exact.
 */
#include "ConsoleReporter.h"
#include "CliMessageSink.h"
#include "CliRunner.h"
#include "ScratchFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Collects what a reporter writes: a temporary file, read back (in memory streams are not on every
// system).
class CCapture
{
public:
    // m_file is declared before m_pFile, so it is already constructed when its stream is taken
    // here; swapping the two members would break this. The class doesn't close the stream itself.
    CCapture()
        : m_pFile(m_file.File())
    {
    }
    std::FILE* File() { return m_pFile; }
    // Returns everything written so far, not only what is new since the last call. The stream
    // position serves as the length, which holds because writing leaves it at the end and the last
    // step here puts it back there.
    std::string Text()
    {
        std::fflush(m_pFile);
        const long nEnd = std::ftell(m_pFile);
        // ftell gives -1 on failure, which becomes an empty string rather than a huge size.
        std::string text(static_cast<std::size_t>(nEnd > 0 ? nEnd : 0), '\0');
        std::rewind(m_pFile);
        const std::size_t nRead = std::fread(text.data(), 1, text.size(), m_pFile);
        text.resize(nRead);
        // C requires a repositioning between reading and writing the same stream. Going to the end
        // also keeps later output behind the earlier text and makes the next ftell count all of
        // it.
        std::fseek(m_pFile, 0, SEEK_END);
        return text;
    }
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        std::istringstream in(Text());
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

private:
    CScratchFile m_file;
    std::FILE* m_pFile;
};

// A null pFirmware stands for a version not known yet: the flag is false and the text empty. The
// flag and the text are set together so that they can't contradict each other.
SStateSnapshot Snapshot(LoadStatus status, std::uint32_t nProgress = 0, std::uint32_t nTotal = 0,
                        const char* pFirmware = nullptr)
{
    SStateSnapshot s;
    s.status = status;
    s.bFirmwareKnown = pFirmware != nullptr;
    s.strFirmware = pFirmware != nullptr ? pFirmware : "";
    s.nProgress = nProgress;
    s.nTotal = nTotal;
    return s;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Text arguments left empty mean that the part is absent, and the reporter then leaves it out of
// its output.
SRunResult Result(LoadStatus status, int nExit, const char* pszStoppedBy = "",
                  const char* pszDetail = "", const char* pszWarning = "")
{
    SRunResult result;
    result.status = status;
    result.nExitCode = nExit;
    result.strStoppedBy = pszStoppedBy;
    result.strDetail = pszDetail;
    result.strWarning = pszWarning;
    return result;
}

SRunResult Complete()
{
    return Result(STATUS_UPDATE_COMPLETE, 0);
}

// For logs: a line per status change and per 5 percent, not one per tick.
TEST(ConsoleReporter, PlainWritesChangesOnly)
{
    CCapture out;
    CConsoleReporter reporter(out.File(), out.File(), EOutputMode::Plain);
    reporter.Draw(Snapshot(STATUS_DETECTING_BAUD));
    reporter.Draw(Snapshot(STATUS_DETECTING_BAUD));
    reporter.Draw(Snapshot(STATUS_DETECTING_FIRMWARE, 0, 0, "1.6.1"));
    // 80 draws of 1.25 % each. The first, 50 of 4000, falls in the 0 % step, the fourth, 200 of
    // 4000, reaches 5 %, and the last reaches 100 %: 1 + 20 = 21 progress lines.
    for (std::uint32_t n = 50; n <= 4000; n += 50)
    {
        reporter.Draw(Snapshot(STATUS_UPDATING_FIRMWARE, n, 4000));
    }
    reporter.Result(Complete());
    const std::vector<std::string> lines = out.Lines();
    int nStatus = 0, nProgress = 0, nFirmware = 0;
    for (const std::string& line : lines)
    {
        // The bracket in the pattern keeps the closing "Result: Status: ..." line out of the
        // count. The three that remain are detecting the baud rate, drawn twice but written once,
        // detecting the firmware and updating it.
        nStatus += Contains(line, "] Status: ");
        nProgress += Contains(line, "Progress: ");
        nFirmware += Contains(line, "Firmware on Device: 1.6.1");
    }
    EXPECT_EQ(nStatus, 3);
    EXPECT_EQ(nFirmware, 1) << "the version stays on show once reported, written once";
    EXPECT_EQ(nProgress, 21) << "0 %, then every 5 % up to 100 %";
    EXPECT_TRUE(Contains(lines.back(), "Result: Status: Firmware Update Complete (exit code 0)"));
}

TEST(ConsoleReporter, JsonLinesCarryEveryFieldAndEscapeDeviceText)
{
    CCapture out;
    CConsoleReporter reporter(out.File(), out.File(), EOutputMode::Json);
    double dNow = 0;
    // The lambda holds dNow by reference, so assigning to dNow moves the reporter's time for the
    // calls that follow.
    reporter.SetClock([&] { return dNow; });
    reporter.Draw(Snapshot(STATUS_CONNECTED));
    reporter.Draw(Snapshot(STATUS_DETECTING_FIRMWARE, 0, 0, "1.6\"\x1b[2J\xff"));
    dNow = 10;
    reporter.Draw(Snapshot(STATUS_UPDATING_FIRMWARE, 50, 4000));
    // The pace counts from the first progress reading at 10 s, not from the start of the run: 1999
    // bytes over the full 29.5 s would give about 30 s left instead of 20.
    dNow = 29.5; // 1,949 bytes in 19.5 s: 2,001 more take 20.02 s
    reporter.Draw(Snapshot(STATUS_UPDATING_FIRMWARE, 1999, 4000));
    reporter.Message({"Load Completed.", "", EMessageButtons::Ok}, EMessageAnswer::Ok, "");
    reporter.Result(Complete());
    const std::vector<std::string> lines = out.Lines();
    // Four draws, one message and one result, each on a line of its own. The checks below index
    // into the lines, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(Contains(lines[0], "{\"t\":0.000,\"status\":2,\"text\":\"Status: Connected\","
                                   "\"firmware\":null,"));
    EXPECT_TRUE(Contains(lines[1], "\"firmware\":\"1.6\\\"\\u001b[2J\\u00ff\""));
    EXPECT_TRUE(Contains(lines[2], "\"progress\":50,\"total\":4000,\"percent\":1,"
                                   "\"seconds_left\":null}"))
        << "no pace from one reading";
    EXPECT_TRUE(Contains(lines[3], "{\"t\":29.500,"));
    // Percentages are cut off, not rounded: 1999 of 4000 is 49.975 % and shows as 49.
    EXPECT_TRUE(Contains(lines[3], "\"progress\":1999,\"total\":4000,\"percent\":49,"
                                   "\"seconds_left\":20}"));
    EXPECT_TRUE(
        Contains(lines[4], "\"message\":\"Load Completed.\",\"warning\":false,\"answer\":\"ok\"}"));
    EXPECT_TRUE(Contains(lines[5], "\"result\":8,\"exit\":0}"));
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.front(), '{');
        EXPECT_EQ(line.back(), '}');
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << "no raw control byte in the output";
    }
}

TEST(ConsoleReporter, TerminalNeverPassesDeviceControlBytes)
{
    CCapture out;
    CConsoleReporter reporter(out.File(), out.File(), EOutputMode::Terminal);
    double dNow = 0;
    reporter.SetClock([&] { return dNow; });
    // ESC ] 0 ; starts the sequence that sets a terminal's window title, and BEL ends it. Both
    // control bytes must appear as visible text.
    reporter.Draw(Snapshot(STATUS_DETECTING_FIRMWARE, 0, 0, "1.6\x1b]0;owned\x07"));
    reporter.Draw(Snapshot(STATUS_UPDATING_FIRMWARE, 50, 4000, "1.6.1"));
    EXPECT_TRUE(Contains(out.Text(), "  1%  50/4000 bytes  time left: measuring"));
    dNow = 195; // 1,950 bytes in 195 s: 2,000 more take 200 s
    reporter.Draw(Snapshot(STATUS_UPDATING_FIRMWARE, 2000, 4000, "1.6.1"));
    const std::string text = out.Text();
    EXPECT_TRUE(Contains(text, "Firmware on Device: 1.6\\x1B]0;owned\\x07"));
    // Searches for the device's whole sequence rather than for a lone escape byte, so the check
    // says nothing about other sequences in the output.
    EXPECT_FALSE(Contains(text, "\x1b]0;")) << "the device's escape sequence reached the terminal";
    EXPECT_TRUE(Contains(text, " 50%  2000/4000 bytes  3 min 20 s left"));
}

TEST(CliMessageSink, AnswersTheSameVersionQuestionByPolicy)
{
    const SMessage question{"Firmware is the same. No update is required. Continue anyway?", "",
                            EMessageButtons::YesNo};
    // The two fixed policies win over whatever is typed, and Ask without a terminal answers no
    // even though a "y" is waiting. With a terminal, "Yes please" counts as yes, while a bare
    // Enter or the end of the input means no.
    struct
    {
        CCliMessageSink::EPolicy policy;
        bool bTerminal;
        const char* typed;
        EMessageAnswer expected;
        const char* mustSay;
    } const cases[] = {
        {CCliMessageSink::EPolicy::AlwaysYes, false, "", EMessageAnswer::Yes, "--yes"},
        {CCliMessageSink::EPolicy::AlwaysNo, true, "y\n", EMessageAnswer::No, "--no"},
        {CCliMessageSink::EPolicy::Ask, false, "y\n", EMessageAnswer::No, "no terminal"},
        {CCliMessageSink::EPolicy::Ask, true, "y\n", EMessageAnswer::Yes, "[y/N]"},
        {CCliMessageSink::EPolicy::Ask, true, "Yes please\n", EMessageAnswer::Yes, "[y/N]"},
        {CCliMessageSink::EPolicy::Ask, true, "\n", EMessageAnswer::No, "[y/N]"},
        {CCliMessageSink::EPolicy::Ask, true, "", EMessageAnswer::No, "[y/N]"},
    };
    for (const auto& c : cases)
    {
        // A fresh capture for each case, so that text from an earlier case can't satisfy this
        // one's check.
        CCapture out;
        CConsoleReporter reporter(out.File(), out.File(), EOutputMode::Plain);
        // What the person types, from a file (in memory streams are not on every system).
        const CScratchFile in;
        std::FILE* pIn = in.File();
        ASSERT_NE(pIn, nullptr);
        std::fputs(c.typed, pIn);
        // Puts the reading position back at the first typed character; without it the sink would
        // start at the end of the file and see no answer.
        std::rewind(pIn);
        CCliMessageSink sink(reporter, c.policy, c.bTerminal, pIn);
        EXPECT_EQ(sink.ShowMessage(question), c.expected)
            << c.mustSay << " typed '" << c.typed << "'";
        EXPECT_TRUE(Contains(out.Text(), c.mustSay)) << out.Text();
    }
    CCapture out;
    CConsoleReporter reporter(out.File(), out.File(), EOutputMode::Plain);
    CCliMessageSink sink(reporter, CCliMessageSink::EPolicy::AlwaysNo, false, stdin);
    // The no policy applies to questions only: a message with just an Ok button is still answered
    // Ok.
    EXPECT_EQ(sink.ShowMessage({"Load Completed.", "", EMessageButtons::Ok}), EMessageAnswer::Ok);
}

// What went wrong goes to the error stream, apart from the progress, and outside text in it (a
// device path given with --port) never drives the terminal.
TEST(ConsoleReporter, WarningsAndErrorsGoToTheErrorStreamEscaped)
{
    CCapture out;
    CCapture err;
    CConsoleReporter reporter(out.File(), err.File(), EOutputMode::Terminal);
    reporter.Draw(Snapshot(STATUS_DETECTING_BAUD));
    // The last field, true here, marks the message as a warning and sends it to the error stream.
    // The "Load Completed." message below leaves it out and goes to the normal output.
    reporter.Message({"Comport in Use!", "/dev/tty\x1b[2JX is in use by another program.",
                      EMessageButtons::Ok, true},
                     EMessageAnswer::Ok, "");
    reporter.Message({"Load Completed.", "", EMessageButtons::Ok}, EMessageAnswer::Ok, "");
    reporter.Error("cannot write the trace file /dev/full: No space left on device");
    reporter.Result(Result(STATUS_INVALID_PORT, 3));

    EXPECT_TRUE(Contains(err.Text(), "Comport in Use!\n  /dev/tty\\x1B[2JX is in use"));
    EXPECT_TRUE(Contains(err.Text(), "tarvold-cli: cannot write the trace file /dev/full"));
    EXPECT_FALSE(Contains(err.Text(), "\x1b[2J"));
    EXPECT_FALSE(Contains(out.Text(), "Comport in Use!"));
    EXPECT_TRUE(Contains(out.Text(), "Load Completed."));
    EXPECT_TRUE(
        Contains(out.Text(), "Result: Status: Can't Connect, Invalid COM Port (exit code 3)"));
}

// The closing line names what ended the run, says what it means for the device, and puts a
// warning where it is seen: on the error stream, and in the JSON result itself.
TEST(ConsoleReporter, TheResultLineCarriesTheStopTheDetailAndTheWarning)
{
    const SRunResult stopped =
        Result(STATUS_FIRMWARE_SAME, 130, "Ctrl-C", "The device is unchanged.");
    const SRunResult warned =
        Result(STATUS_UPDATE_COMPLETE, 0, "", "", "the receiver's port stays at 19200");

    CCapture out;
    CCapture err;
    CConsoleReporter text(out.File(), err.File(), EOutputMode::Plain);
    text.Result(stopped);
    text.Result(warned);
    // The name of the stop takes the place of the status text, and the detail follows on an
    // indented line. The warning must not show up among these lines, since it belongs on the other
    // stream.
    EXPECT_EQ(out.Lines(),
              (std::vector<std::string>{"Result: stopped on Ctrl-C (exit code 130)",
                                        "  The device is unchanged.",
                                        "Result: Status: Firmware Update Complete (exit code 0)"}));
    EXPECT_EQ(err.Text(), "Warning: the receiver's port stays at 19200\n");

    CCapture json;
    CConsoleReporter reporter(json.File(), json.File(), EOutputMode::Json);
    reporter.Result(stopped);
    reporter.Result(warned);
    const std::vector<std::string> lines = json.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The closing brace in the expected text also proves that empty parts are left out: no warning
    // key here, and no stopped or detail key in the second result.
    EXPECT_TRUE(Contains(lines[0], "\"result\":41,\"exit\":130,\"stopped\":\"Ctrl-C\","
                                   "\"detail\":\"The device is unchanged.\"}"))
        << lines[0];
    EXPECT_TRUE(Contains(lines[1], "\"result\":8,\"exit\":0,\"warning\":\"the receiver's port "
                                   "stays at 19200\"}"))
        << lines[1];
}

// A drawing that comes while a person is being asked waits, so the prompt stays where the
// person types; it is drawn once the question has its answer.
TEST(ConsoleReporter, DrawingWaitsForTheAnswer)
{
    CCapture out;
    CConsoleReporter reporter(out.File(), out.File(), EOutputMode::Terminal);
    reporter.Draw(Snapshot(STATUS_FIRMWARE_SAME));
    reporter.BeginQuestion("Firmware is the same. No update is required. Continue anyway?");
    // The size once the prompt is out marks the boundary: nothing may be added to it before the
    // answer, and the held drawing is looked for only behind it.
    const std::size_t nAsked = out.Text().size();
    reporter.Draw(Snapshot(STATUS_RESTORING_SETTINGS));
    EXPECT_EQ(out.Text().size(), nAsked) << "drew over the prompt";
    // No further Draw call follows, so ending the question must itself bring out the snapshot that
    // was held back.
    reporter.EndQuestion(false);
    EXPECT_TRUE(Contains(out.Text().substr(nAsked), "Status: Restoring Settings"));
}
} // namespace
