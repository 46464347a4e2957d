#include "StationView.h"
#include "TileCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// The shared table of cases, against the model itself.
class TileCaseTest : public ::testing::TestWithParam<STileCase>
{
};

TEST_P(TileCaseTest, TileShowsWhatTheStationTold)
{
    const STileCase& tileCase = GetParam();
    const STileOutcome outcome = RunTileCase(tileCase);
    const STileView& want = tileCase.expected;
    const STileView& got = outcome.tile;
    EXPECT_EQ(got.strPort, want.strPort);
    EXPECT_EQ(got.strWhere, want.strWhere);
    EXPECT_EQ(got.role, want.role);
    EXPECT_EQ(got.strBadge, want.strBadge);
    EXPECT_EQ(got.strState, want.strState);
    EXPECT_EQ(got.nPercent, want.nPercent);
    EXPECT_EQ(got.strTimeLeft, want.strTimeLeft);
    EXPECT_EQ(got.bDoNotRemove, want.bDoNotRemove);
    EXPECT_EQ(got.strDoNotRemove, want.strDoNotRemove);
    EXPECT_EQ(got.strLast, want.strLast);
    EXPECT_EQ(got.strLastVersions, want.strLastVersions);
    EXPECT_EQ(got.strCounts, want.strCounts);
    EXPECT_EQ(outcome.bFlashed, tileCase.bFlashes);
}

INSTANTIATE_TEST_SUITE_P(Cases, TileCaseTest, ::testing::ValuesIn(TileCases()),
                         [](const auto& testInfo) { return testInfo.param.strName; });

SPortStatus Port(const std::string& strName, EPortActivity activity, unsigned nPassed = 0,
                 unsigned nFailed = 0)
{
    SPortStatus port;
    port.strName = strName;
    port.activity = activity;
    port.nPassed = nPassed;
    port.nFailed = nFailed;
    return port;
}

SStationNews Recorded(const std::string& strPort, unsigned nUnit, bool bPassed,
                      bool bRecorded = true)
{
    SStationNews news;
    news.event.strPort = strPort;
    news.event.kind = EPortEvent::Recorded;
    news.event.nUnit = nUnit;
    news.event.bRecorded = bRecorded;
    SUnitEntry entry;
    entry.strPort = strPort;
    entry.nUnit = nUnit;
    entry.bPassed = bPassed;
    entry.strResult = bPassed ? "update complete, confirmed" : "another product: not updated";
    entry.strModel = "TNM2";
    entry.strVersionBefore = "1.5.0";
    entry.strVersionAfter = bPassed ? "1.6.2" : "";
    entry.end = std::chrono::system_clock::time_point(std::chrono::seconds(3600 * 10 + 65));
    news.event.entry = entry;
    return news;
}

CStationView MakeView()
{
    CStationView view(SImageInfo{"Tolvan NMEA2000", "1.6.2", "0123abcd"});
    view.SetRecordName("/srv/bench/units.jsonl");
    view.SetTimeFormat(
        [](std::chrono::system_clock::time_point time) { return FormatUtc(time).substr(11, 8); });
    return view;
}

TEST(StationViewTop, TotalsShareAndRateOnceAMinuteHasPassed)
{
    CStationView view = MakeView();
    const std::vector<SPortStatus> ports = {Port("COM7", EPortActivity::Loading, 2, 1),
                                            Port("COM8", EPortActivity::Waiting, 1, 0)};
    view.Update(ports, {}, EBenchState::Running, 100);
    EXPECT_EQ(view.Top().strTotals, "4 units: 3 passed, 1 failed, 75 % passed");
    EXPECT_EQ(view.Top().strBench, "Taking units on 2 ports, 1 busy");
    EXPECT_EQ(view.Top().strImage, "Image: Tolvan NMEA2000 1.6.2, SHA-256 0123abcd");
    EXPECT_EQ(view.Top().strRecord, "Record: /srv/bench/units.jsonl");
    // 4 units in 30 minutes.
    view.Update(ports, {}, EBenchState::Running, 100 + 1800);
    EXPECT_EQ(view.Top().strTotals, "4 units: 3 passed, 1 failed, 75 % passed, 8 units per hour");
}

TEST(StationViewTop, NoUnitsYetSaysSoWithoutAShare)
{
    CStationView view = MakeView();
    view.Update({Port("COM7", EPortActivity::Waiting)}, {}, EBenchState::Running, 0);
    EXPECT_EQ(view.Top().strTotals, "0 units: 0 passed, 0 failed");
}

TEST(StationViewTop, BenchStates)
{
    CStationView view = MakeView();
    const std::vector<SPortStatus> ports = {Port("COM7", EPortActivity::Loading)};
    const std::pair<EBenchState, const char*> table[] = {
        {EBenchState::Draining,
         "Stopping: no new units; 1 unit under way is loaded, verified and recorded"},
        {EBenchState::Stopping, "Stopping now: every port stops, its receiver put back"},
        {EBenchState::Ended, "Ended: the station takes no more units"},
    };
    for (const auto& [bench, pszText] : table)
    {
        view.Update(ports, {}, bench, 0);
        EXPECT_EQ(view.Top().strBench, pszText);
    }
}

TEST(StationViewTop, RecordStates)
{
    SRecordState waiting;
    waiting.bForwards = true;
    waiting.nWaiting = 3;
    waiting.waitingSince = std::chrono::system_clock::time_point(std::chrono::seconds(36065));
    waiting.strServer = "postgresql://bench@db/units";
    waiting.strServerError = "connection refused";
    SRecordState forwarded;
    forwarded.bForwards = true;
    forwarded.bServerReachable = true;
    forwarded.strServer = "postgresql://bench@db/units";
    SRecordState failed;
    failed.bFailed = true;
    failed.strError = "/srv/bench/units.jsonl: No space left on device";
    const struct
    {
        SRecordState state;
        ERecordRole role;
        std::string strText;
    } table[] = {
        {SRecordState{}, ERecordRole::Fine, "Every entry is written"},
        {forwarded, ERecordRole::Fine,
         "Every entry is written and on the server postgresql://bench@db/units"},
        {waiting, ERecordRole::Waiting,
         "3 entries wait for the server postgresql://bench@db/units since 10:01:05; kept here "
         "meanwhile: connection refused"},
        {failed, ERecordRole::Failed,
         "The record cannot be written: /srv/bench/units.jsonl: No space left on device. No new "
         "unit begins; the units under way are finished and listed below. Make the record "
         "writable again (space, rights, the server), then start the station again."},
    };
    for (const auto& row : table)
    {
        CStationView view = MakeView();
        view.Update({}, row.state, EBenchState::Running, 0);
        EXPECT_EQ(view.Top().recordRole, row.role) << row.strText;
        EXPECT_EQ(view.Top().strRecordState, row.strText);
    }
    EXPECT_NE(RecordColours(ERecordRole::Failed).background,
              RecordColours(ERecordRole::Fine).background);
}

TEST(StationViewTop, DamagedImageStaysInView)
{
    CStationView view = MakeView();
    SStationNews news;
    news.kind = SStationNews::EKind::ImageDamaged;
    news.event.strText = "this program's own firmware image is damaged: size differs";
    view.TakeNews({news});
    view.Update({}, {}, EBenchState::Draining, 0);
    EXPECT_EQ(view.Top().strProblem, "this program's own firmware image is damaged: size "
                                     "differs. Nothing was sent. Install the program again "
                                     "from a good copy.");
}

TEST(StationViewUnits, NewestFirstWithTheWholeEntry)
{
    CStationView view = MakeView();
    view.TakeNews({Recorded("COM7", 1, true), Recorded("COM8", 1, false)});
    view.Update({}, {}, EBenchState::Running, 0);
    ASSERT_EQ(view.LastUnits().size(), 2u);
    EXPECT_TRUE(view.UnitsChanged());
    const SLastUnit& newest = view.LastUnits().front();
    EXPECT_EQ(newest.strLine, "10:01:05  COM8 unit 1  FAILED: another product: not updated  "
                              "(Model TNM2: 1.5.0 before, not confirmed after)");
    EXPECT_FALSE(newest.bPassed);
    EXPECT_NE(newest.strWhole.find("Result: FAILED, another product: not updated (0)\n"),
              std::string::npos);
    EXPECT_NE(newest.strWhole.find("Version before: 1.5.0\n"), std::string::npos);
    EXPECT_EQ(view.LastUnits().back().strLine,
              "10:01:05  COM7 unit 1  passed: update complete, confirmed  (Model TNM2: 1.5.0 "
              "before, 1.6.2 after)");
    view.Update({}, {}, EBenchState::Running, 1);
    EXPECT_FALSE(view.UnitsChanged());
}

TEST(StationViewUnits, UnrecordedEntryCarriesItsLineToCopy)
{
    CStationView view = MakeView();
    view.TakeNews({Recorded("COM7", 4, true, false)});
    view.Update({}, {}, EBenchState::Running, 0);
    const SLastUnit& unit = view.LastUnits().front();
    EXPECT_FALSE(unit.bRecorded);
    EXPECT_TRUE(unit.strLine.ends_with("  NOT RECORDED"));
    EXPECT_NE(unit.strWhole.find("NOT IN THE RECORD"), std::string::npos);
    EXPECT_NE(unit.strWhole.find("\"unit\":4"), std::string::npos) << unit.strWhole;
}

TEST(StationViewUnits, ListKeepsTheLatestOnly)
{
    CStationView view = MakeView();
    for (unsigned nUnit = 1; nUnit <= CStationView::kLastUnits + 5; ++nUnit)
    {
        view.TakeNews({Recorded("COM7", nUnit, true)});
    }
    ASSERT_EQ(view.LastUnits().size(), CStationView::kLastUnits);
    EXPECT_NE(view.LastUnits().front().strLine.find("unit " +
                                                    std::to_string(CStationView::kLastUnits + 5)),
              std::string::npos);
    EXPECT_NE(view.LastUnits().back().strLine.find("unit 6 "), std::string::npos);
}

TEST(StationViewDraw, OnlyChangedTilesAreRedrawn)
{
    CStationView view = MakeView();
    std::vector<SPortStatus> ports = {Port("COM7", EPortActivity::Waiting),
                                      Port("COM8", EPortActivity::Waiting),
                                      Port("COM9", EPortActivity::Waiting)};
    view.Update(ports, {}, EBenchState::Running, 0);
    EXPECT_EQ(view.ChangedTiles(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(view.TopChanged());
    view.Update(ports, {}, EBenchState::Running, 0.1);
    EXPECT_TRUE(view.ChangedTiles().empty());
    EXPECT_FALSE(view.TopChanged());
    ports[1].activity = EPortActivity::Verifying;
    view.Update(ports, {}, EBenchState::Running, 0.2);
    EXPECT_EQ(view.ChangedTiles(), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(view.TopChanged()); // one port busy
    // A port that appeared (--all-ports) moves none, yet the grid is laid out again.
    ports.push_back(Port("COM10", EPortActivity::Starting));
    view.Update(ports, {}, EBenchState::Running, 0.3);
    EXPECT_EQ(view.ChangedTiles(), (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(StationViewDraw, FlashOnceForTheFailedUnitsTile)
{
    CStationView view = MakeView();
    const std::vector<SPortStatus> ports = {Port("COM7", EPortActivity::AwaitingRemoval),
                                            Port("COM8", EPortActivity::AwaitingRemoval)};
    view.TakeNews({Recorded("COM8", 1, false), Recorded("COM7", 1, true)});
    view.Update(ports, {}, EBenchState::Running, 0);
    EXPECT_EQ(view.TakeFlashes(), (std::vector<std::size_t>{1}));
    EXPECT_TRUE(view.TakeFlashes().empty());
}

TEST(StationViewStop, QuestionNamesTheHalfWrittenUnits)
{
    CStationView view = MakeView();
    std::vector<SPortStatus> ports = {Port("COM7", EPortActivity::Loading),
                                      Port("COM8", EPortActivity::Waiting),
                                      Port("COM9", EPortActivity::Loading)};
    ports[0].nUnit = 3;
    ports[0].bWriting = true;
    ports[2].nUnit = 1;
    ports[2].bWriting = true;
    view.Update(ports, {}, EBenchState::Running, 0);
    EXPECT_TRUE(view.IsWriting());
    SStopQuestion question = view.StopNowQuestion();
    EXPECT_EQ(question.halfWritten, (std::vector<std::string>{"COM7 unit 3", "COM9 unit 1"}));
    EXPECT_EQ(question.strText,
              "COM7 unit 3 and COM9 unit 1 are being written. Stopping now leaves them "
              "half-written: each needs a load before it is used.\n\n\"Stop taking units\" "
              "finishes them instead.\n\nStop every port now?");
    ports[2].bWriting = false;
    view.Update(ports, {}, EBenchState::Running, 0);
    EXPECT_EQ(view.StopNowQuestion().strText,
              "COM7 unit 3 is being written. Stopping now leaves it half-written: it needs a "
              "load before it is used.\n\n\"Stop taking units\" finishes it instead.\n\nStop "
              "every port now?");
    ports[0].bWriting = false;
    view.Update(ports, {}, EBenchState::Running, 0);
    EXPECT_FALSE(view.IsWriting());
    question = view.StopNowQuestion();
    EXPECT_TRUE(question.halfWritten.empty());
    EXPECT_EQ(question.strText.rfind("No unit is being written now.", 0), 0u);
}

TEST(StationViewGrid, FollowsTheAreaAndScrollsOnlyWhenNothingFits)
{
    const struct
    {
        std::size_t nTiles;
        int nWidth, nHeight;
        STileGrid want;
    } table[] = {
        {3, 1280, 600, {3, 1, 426, 600, false}}, // wide: one row
        {3, 400, 900, {1, 3, 400, 300, false}},  // tall: one column
        {8, 1280, 600, {4, 2, 320, 300, false}}, {32, 1280, 700, {7, 5, 182, 140, false}},
        {32, 640, 400, {4, 8, 160, 120, true}}, // too many for the area: it scrolls
        {1, 100, 50, {1, 1, 160, 120, true}},   // a tile never shrinks below its least size
        {0, 640, 480, {1, 0, 0, 0, false}},
    };
    for (const auto& row : table)
    {
        const STileGrid grid = CStationView::GridFor(row.nTiles, row.nWidth, row.nHeight, 160, 120);
        EXPECT_EQ(grid.nColumns, row.want.nColumns) << row.nTiles << " in " << row.nWidth;
        EXPECT_EQ(grid.nRows, row.want.nRows) << row.nTiles << " in " << row.nWidth;
        EXPECT_EQ(grid.nTileWidth, row.want.nTileWidth) << row.nTiles << " in " << row.nWidth;
        EXPECT_EQ(grid.nTileHeight, row.want.nTileHeight) << row.nTiles << " in " << row.nWidth;
        EXPECT_EQ(grid.bScrolls, row.want.bScrolls) << row.nTiles << " in " << row.nWidth;
    }
}

// WCAG's relative luminance of a colour.
double Luminance(SRgb rgb)
{
    const auto linear = [](std::uint8_t nValue) {
        const double d = nValue / 255.0;
        return d <= 0.04045 ? d / 12.92 : std::pow((d + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb.r) + 0.7152 * linear(rgb.g) + 0.0722 * linear(rgb.b);
}

double Contrast(SRgb one, SRgb other)
{
    const double dOne = Luminance(one) + 0.05;
    const double dOther = Luminance(other) + 0.05;
    return std::max(dOne, dOther) / std::min(dOne, dOther);
}

TEST(StationViewColours, PassedAndFailedApartWithoutHueAndEveryTextReadable)
{
    // Red-green colour blindness leaves lightness: the two differ there, not in hue only.
    EXPECT_GE(Contrast(TileColours(ETileRole::Passed).background,
                       TileColours(ETileRole::Failed).background),
              1.5);
    for (const ETileRole role : {ETileRole::Idle, ETileRole::Waiting, ETileRole::Busy,
                                 ETileRole::Passed, ETileRole::Failed, ETileRole::Fault})
    {
        const SRoleColours colours = TileColours(role);
        EXPECT_GE(Contrast(colours.background, colours.text), 4.5) << static_cast<int>(role);
    }
    for (const ERecordRole role : {ERecordRole::Fine, ERecordRole::Waiting, ERecordRole::Failed})
    {
        const SRoleColours colours = RecordColours(role);
        EXPECT_GE(Contrast(colours.background, colours.text), 4.5) << static_cast<int>(role);
    }
}

TEST(StationViewSummary, NamesTheHalfWrittenAndTheUnrecorded)
{
    SStationSummary summary;
    summary.nUnits = 3;
    summary.nPassed = 2;
    summary.nFailed = 1;
    summary.byResult[{0, "update complete, confirmed"}] = 2;
    summary.byResult[{130, "stopped during the image: the device's firmware is incomplete"}] = 1;
    summary.halfWritten = {"COM7 unit 3"};
    summary.strRecord = "/srv/bench/units.jsonl";
    summary.nRecorded = 2;
    summary.nNotRecorded = 1;
    summary.strEnding = "stopped now by the operator";
    const std::string strText = CStationView::SummaryText(summary);
    EXPECT_EQ(strText.rfind("The station ended: stopped now by the operator.\n\n3 units: 2 "
                            "passed, 1 failed.\n",
                            0),
              0u)
        << strText;
    EXPECT_NE(strText.find("1 entry NOT written"), std::string::npos) << strText;
    EXPECT_NE(strText.find("each needs a load before it is used: COM7 unit 3."), std::string::npos)
        << strText;
}
} // namespace
