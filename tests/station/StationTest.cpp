// The station without a front end: a CStation over a simulated port, its entries kept by a
// record sink, pulled as a window would pull it (woken by the station, its events taken in
// order). It needs no terminal and no command line.
#include "Station.h"
#include "EntryText.h"
#include "HexImage.h"
#include "Loader.h"
#include "RecordSinkFactory.h"
#include "ResultCode.h"
#include "SimHarness.h"
#include "SqliteSource.h"
#include "StationOverSim.h"
#include "UnitList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// A record that takes nothing: every write fails, as a disk that is full would.
class CRefusingSink : public cRecordSink
{
public:
    bool Open() override { return true; }
    std::string GetNote() const override { return {}; }
    bool Write(SUnitEntry&) override
    {
        std::lock_guard guard(m_lock);
        ++m_nWrites;
        m_bFailed = true;
        return false;
    }
    std::string GetError() const override { return "the disk is full"; }
    bool HasFailed() const override
    {
        std::lock_guard guard(m_lock);
        return m_bFailed;
    }
    std::string GetName() const override { return "refusing"; }
    std::string GetStation() const override { return "bench-2"; }
    unsigned Writes() const
    {
        std::lock_guard guard(m_lock);
        return m_nWrites;
    }

private:
    mutable std::mutex m_lock;
    unsigned m_nWrites = 0;
    bool m_bFailed = false;
};

// Two units, one after the other: each is loaded, confirmed and recorded in turn, its events
// come in their order, and the summary counts them.
TEST(StationLayer, EveryUnitOfATurnoverIsRecordedInItsOrder)
{
    CStationOverSim rig("device-version=1.6.0; device-version=1.5.0");
    const std::string strPath = (fs::path(rig.Dir()) / "record.jsonl").string();
    const std::unique_ptr<cRecordSink> pRecord = MakeRecordSink(strPath, {"bench-2", "", ""});
    ASSERT_TRUE(pRecord && pRecord->Open()) << (pRecord ? pRecord->GetError() : strPath);
    rig.Station().Start(*pRecord);
    ASSERT_TRUE(rig.PullUntil([&] { return rig.Harness().Sim().AllUnitsGone(); }));
    rig.Station().Drain("the test is done");
    ASSERT_TRUE(rig.PullUntil([&] { return rig.Station().HasEnded(); }));
    rig.Station().Join();
    ASSERT_TRUE(rig.PullUntil([] { return true; }));

    std::vector<unsigned> recorded;
    std::vector<std::string> lines;
    for (const SStationNews& news : rig.News())
    {
        if (news.kind == SStationNews::EKind::PortEvent && news.event.kind == EPortEvent::Recorded)
        {
            ASSERT_TRUE(news.event.entry);
            EXPECT_TRUE(news.event.bRecorded);
            EXPECT_EQ(news.event.strPort, "COM1");
            recorded.push_back(news.event.nUnit);
            lines.push_back(EntryJsonLine(*news.event.entry));
        }
        EXPECT_NE(news.kind, SStationNews::EKind::EntryNotRecorded);
    }
    EXPECT_EQ(recorded, (std::vector<unsigned>{1, 2}));
    std::ifstream in(strPath);
    std::vector<std::string> inFile;
    for (std::string line; std::getline(in, line);)
    {
        inFile.push_back(line);
    }
    EXPECT_EQ(inFile, lines) << "the record holds what the events told, in their order";

    const SStationSummary summary = rig.Station().Summarise();
    EXPECT_EQ(summary.nUnits, 2u);
    EXPECT_EQ(summary.nPassed, 2u);
    EXPECT_EQ(summary.nRecorded, 2u);
    EXPECT_EQ(summary.nExitCode, kExitComplete);
    EXPECT_EQ(summary.strStation, "bench-2");
    ASSERT_EQ(summary.byPort.size(), 1u);
    EXPECT_EQ(summary.byPort[0].second.nPassed, 2u);
    const std::vector<SPortStatus> ports = rig.Station().Snapshot();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].activity, EPortActivity::Ended);
}

// Into a database: each unit a row that holds exactly what its event told (its JSON line read back
// from the row is the event's own), in the order the units ended.
TEST(StationLayer, EveryUnitIsARowOfTheDatabaseAsItsEventTold)
{
    CStationOverSim rig("device-version=1.6.0; device-version=1.5.0; model=OTHER_N2K");
    const std::string strPath = (fs::path(rig.Dir()) / "record.db").string();
    const std::unique_ptr<cRecordSink> pRecord =
        MakeRecordSink(strPath, {"bench-2", "Ana Lund", "WO-2207"});
    ASSERT_TRUE(pRecord && pRecord->Open()) << (pRecord ? pRecord->GetError() : strPath);
    rig.Station().Start(*pRecord);
    ASSERT_TRUE(rig.PullUntil([&] { return rig.Harness().Sim().AllUnitsGone(); }));
    rig.Station().Drain("the test is done");
    ASSERT_TRUE(rig.PullUntil([&] { return rig.Station().HasEnded(); }));
    rig.Station().Join();
    ASSERT_TRUE(rig.PullUntil([] { return true; }));

    std::vector<std::string> told;
    for (const SStationNews& news : rig.News())
    {
        if (news.kind == SStationNews::EKind::PortEvent && news.event.kind == EPortEvent::Recorded)
        {
            ASSERT_TRUE(news.event.entry);
            EXPECT_TRUE(news.event.bRecorded);
            EXPECT_NE(news.event.entry->strDeviceReply.find(",SN100200,"), std::string::npos)
                << news.event.entry->strDeviceReply;
            told.push_back(EntryJsonLine(*news.event.entry));
        }
    }
    ASSERT_EQ(told.size(), 3u);
    CSqliteSource source(strPath);
    std::string strError;
    ASSERT_TRUE(source.Open(strError)) << strError;
    std::vector<std::string> rows;
    ASSERT_TRUE(source.ForEach(
        {}, [&](const SUnitEntry& entry) { rows.push_back(EntryJsonLine(entry)); }, strError))
        << strError;
    EXPECT_EQ(rows, told);
    EXPECT_NE(rows[0].find("\"operator\":\"Ana Lund\",\"work_order\":\"WO-2207\""),
              std::string::npos)
        << rows[0];
    EXPECT_EQ(rig.Station().Summarise().strRecord, strPath);
}

// A record that refuses the first entry: the station drains on its own, with no front end to
// tell it, so that the next unit is never loaded; the entry is handed back to be shown.
TEST(StationLayer, ARecordThatFailsDrainsTheStationBeforeTheNextUnit)
{
    CStationOverSim rig("device-version=1.6.0; device-version=1.5.0");
    CRefusingSink record;
    rig.Station().Start(record);
    ASSERT_TRUE(rig.PullUntil([&] { return rig.Station().HasEnded(); }));
    rig.Station().Join();
    ASSERT_TRUE(rig.PullUntil([] { return true; }));

    EXPECT_EQ(record.Writes(), 1u);
    bool bHandedBack = false;
    for (const SStationNews& news : rig.News())
    {
        if (news.kind == SStationNews::EKind::EntryNotRecorded)
        {
            bHandedBack = true;
            ASSERT_TRUE(news.event.entry);
            EXPECT_EQ(news.event.entry->strVersionBefore, "1.6.0");
            EXPECT_EQ(news.strText, "the disk is full");
        }
    }
    EXPECT_TRUE(bHandedBack);
    const SStationSummary summary = rig.Station().Summarise();
    EXPECT_EQ(summary.nNotRecorded, 1u);
    EXPECT_EQ(summary.nExitCode, kExitFailure);
    EXPECT_NE(summary.strEnding.find("the disk is full"), std::string::npos) << summary.strEnding;
    const tsim::SReport report = rig.Harness().Sim().GetReport();
    ASSERT_FALSE(report.units.empty());
    EXPECT_EQ(report.units[0].verdicts.size(), 1u);
    for (std::size_t i = 1; i < report.units.size(); ++i)
    {
        EXPECT_EQ(report.units[i].verdicts.size(), 0u)
            << "unit " << i + 1 << " was loaded after the record failed";
    }
}
} // namespace
