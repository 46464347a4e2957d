// What a station prints: the summary in words and as JSON, the events of a port, and the entries
// that could not be recorded, as a bench's screens and logs show them.
#include "StationConsole.h"
#include "ScratchFile.h"

#include "EntryText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// A view on two scratch files, as a terminal of the given width or a log.
class CViewRig
{
public:
    explicit CViewRig(EOutputMode mode, int nColumns = 80)
        : m_view(m_out.File(), m_err.File(), mode)
    {
        m_view.SetClock([] { return 1.5; });
        m_view.SetTerminalSize([nColumns] { return STerminalSize{nColumns, 24}; });
    }
    CViewRig(const CViewRig&) = delete;
    CViewRig& operator=(const CViewRig&) = delete;

    CStationConsole& View() { return m_view; }
    std::string Out() { return CScratchFile::ReadAll(m_out.File()); }
    std::string Err() { return CScratchFile::ReadAll(m_err.File()); }

private:
    // Named files: std::tmpfile may give none under wine.
    CScratchFile m_out;
    CScratchFile m_err;
    CStationConsole m_view;
};

// One unit, recorded not; result 9 for two reasons, one of them long.
SStationSummary OneOfEach()
{
    SStationSummary summary;
    summary.nUnits = 3;
    summary.nPassed = 0;
    summary.nFailed = 3;
    summary.byResult[{9, "image sent, but the device still runs 1.6.1"}] = 1;
    summary.byResult[{9, "image sent, but the device did not answer within 30 s after it; it "
                         "may need a power cycle before it runs the new firmware"}] = 2;
    SPortStatus port;
    port.nFailed = 1;
    summary.byPort.emplace_back("COM7", port);
    summary.strRecord = "/var/log/bench.jsonl";
    summary.strStation = "bench-2";
    summary.nRecorded = 1;
    summary.nNotRecorded = 1;
    summary.nExitCode = 1;
    summary.strEnding = "the record cannot be written: /var/log/bench.jsonl: No space left";
    return summary;
}

TEST(StationConsole, TheSummaryCountsInWordsAndKeepsItsColumns)
{
    CViewRig rig(EOutputMode::Plain);
    SStationSummary summary = OneOfEach();
    summary.nUnits = 1;
    rig.View().Summary(summary);
    const std::string out = rig.Out();
    const std::string err = rig.Err();
    EXPECT_NE(out.find("  1 unit: 0 passed"), std::string::npos) << out;
    EXPECT_NE(out.find("COM7: 1 unit, "), std::string::npos) << out;
    EXPECT_NE(out.find("(1 entry written this run, station bench-2, schema 3)"), std::string::npos)
        << out;
    EXPECT_NE(err.find("Not recorded: 1 unit (its entry is above)."), std::string::npos) << err;
    // A row per result and reason: the code and the count in columns of their own, whatever the
    // length of the words after them.
    std::vector<std::string> rows;
    for (const std::string& line : Lines(out))
    {
        if (line.rfind("    9  ", 0) == 0)
        {
            rows.push_back(line);
        }
    }
    ASSERT_EQ(rows.size(), 2u) << out;
    EXPECT_EQ(rows[0].substr(0, 16), "    9      2  im") << rows[0];
    EXPECT_EQ(rows[1], "    9      1  image sent, but the device still runs 1.6.1");
}

TEST(StationConsole, TheJsonSummaryGivesTheResultAsANumberAndItsWordsAsDetail)
{
    CViewRig rig(EOutputMode::Json);
    rig.View().Summary(OneOfEach());
    const std::string out = rig.Out();
    EXPECT_NE(out.find("{\"t\":1.500,\"result\":1,\"detail\":\"the record cannot be written: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"station\":\"bench-2\",\"schema\":3,"), std::string::npos) << out;
    EXPECT_NE(out.find("{\"result\":9,\"detail\":\"image sent, but the device still runs 1.6.1\","
                       "\"units\":1}"),
              std::string::npos)
        << out;
}

// Waiting and a fault belong to the port: the unit that was there has left already.
TEST(StationConsole, WaitingAndAFaultCarryNoUnit)
{
    CViewRig rig(EOutputMode::Json);
    for (const EPortEvent kind : {EPortEvent::Waiting, EPortEvent::Fault, EPortEvent::Remove})
    {
        SPortEvent event;
        event.strPort = "COM7";
        event.kind = kind;
        event.strText = "text";
        event.nUnit = 3;
        rig.View().Event(event);
    }
    const std::vector<std::string> lines = Lines(rig.Out());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"event\":\"waiting\",\"unit\":null,"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"event\":\"fault\",\"unit\":null,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"event\":\"remove\",\"unit\":3,"), std::string::npos) << lines[2];
}

// An entry that could not be recorded is copied back into the record by hand: on a narrow
// terminal as well, it stays one line, every blank in place.
TEST(StationConsole, AnEntryNotRecordedStaysOneLineOnANarrowTerminal)
{
    CViewRig rig(EOutputMode::Terminal, 30);
    SUnitEntry entry;
    entry.strPort = "COM2";
    entry.strResult = "update complete, confirmed";
    const std::string strLine = EntryJsonLine(entry);
    rig.View().ErrorLine("the record cannot be written (full); this unit's entry: " + strLine);
    const std::vector<std::string> lines = Lines(rig.Err());
    ASSERT_EQ(lines.size(), 1u) << rig.Err();
    EXPECT_EQ(lines[0],
              "tarvold-cli: the record cannot be written (full); this unit's entry: " + strLine);
}
} // namespace

namespace
{
// A record that forwards to a shared server, with entries waiting for it.
SRecordState Waiting(unsigned nWaiting, const std::string& strError)
{
    SRecordState state;
    state.bForwards = true;
    state.strServer = "postgresql://db.example/factory";
    state.nWaiting = nWaiting;
    if (nWaiting > 0)
    {
        state.waitingSince = std::chrono::system_clock::time_point(std::chrono::hours(492000));
    }
    state.bServerReachable = strError.empty();
    state.strServerError = strError;
    return state;
}

// The summary says what still waits in the spool, since when and why, in words and as JSON;
// with nothing waiting, that every entry reached the server.
TEST(StationConsole, TheSummarySaysWhatWaitsForTheServer)
{
    SStationSummary summary = OneOfEach();
    summary.recordState = Waiting(3, "the server postgresql://db.example/factory: refused");
    {
        CViewRig rig(EOutputMode::Plain);
        rig.View().Summary(summary);
        EXPECT_NE(rig.Out().find("  Spool: 3 entries wait in the bench's database for the server "
                                 "postgresql://db.example/factory, the oldest since "
                                 "2026-02-16T00:00:00.000Z (the server "
                                 "postgresql://db.example/factory: refused): the next run with "
                                 "this --log forwards them"),
                  std::string::npos)
            << rig.Out();
    }
    {
        CViewRig rig(EOutputMode::Json);
        rig.View().Summary(summary);
        EXPECT_NE(rig.Out().find(",\"server\":{\"name\":\"postgresql://db.example/factory\","
                                 "\"reachable\":false,\"waiting\":3,\"waiting_since\":"
                                 "\"2026-02-16T00:00:00.000Z\",\"error\":\"the server "
                                 "postgresql://db.example/factory: refused\"}}"),
                  std::string::npos)
            << rig.Out();
    }
    summary.recordState = Waiting(0, "");
    CViewRig rig(EOutputMode::Plain);
    rig.View().Summary(summary);
    EXPECT_NE(rig.Out().find("  Server postgresql://db.example/factory: every entry sent"),
              std::string::npos)
        << rig.Out();
    summary.recordState = Waiting(0, "the server postgresql://db.example/factory: refused");
    CViewRig unreached(EOutputMode::Plain);
    unreached.View().Summary(summary);
    EXPECT_NE(unreached.Out().find("  Server postgresql://db.example/factory: nothing waits for "
                                   "it; not reached (the server "
                                   "postgresql://db.example/factory: refused)"),
              std::string::npos)
        << unreached.Out();
    CViewRig files(EOutputMode::Json);
    files.View().Summary(OneOfEach());
    EXPECT_EQ(files.Out().find("\"server\""), std::string::npos) << "a file forwards nowhere";
}

// A log gets a line when the server is lost, when the failure changes and when it is found
// again, never for the count alone; a terminal shows the server in a row of its own.
TEST(StationConsole, TheServerIsToldWhenLostAndWhenFound)
{
    CViewRig rig(EOutputMode::Plain);
    rig.View().Record(Waiting(0, ""));
    rig.View().Record(Waiting(1, "refused"));
    rig.View().Record(Waiting(2, "refused"));
    rig.View().Record(Waiting(3, "the server postgresql://db.example/factory: timed out"));
    rig.View().Record(Waiting(0, ""));
    rig.View().Record(Waiting(1, ""));
    EXPECT_EQ(Lines(rig.Err()),
              (std::vector<std::string>{
                  "[    1.5s] Server postgresql://db.example/factory: 1 entry waits since "
                  "2026-02-16T00:00:00.000Z in the bench's database (refused; tried again with "
                  "a growing pause, at most every 30 s)",
                  "[    1.5s] Server postgresql://db.example/factory: 3 entries wait since "
                  "2026-02-16T00:00:00.000Z in the bench's database (timed out; tried again "
                  "with a growing pause, at most every 30 s)"}));
    EXPECT_EQ(Lines(rig.Out()),
              (std::vector<std::string>{
                  "[    1.5s] Server postgresql://db.example/factory: every entry sent"}));

    CViewRig terminal(EOutputMode::Terminal, 200);
    terminal.View().Record(Waiting(2, "refused"));
    SPortStatus port;
    port.strName = "COM1";
    terminal.View().Draw({port});
    EXPECT_NE(terminal.Out().find("Server postgresql://db.example/factory: 2 entries wait"),
              std::string::npos)
        << terminal.Out();
}
} // namespace
