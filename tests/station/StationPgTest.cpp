// A station whose record is a shared PostgreSQL server (a server of the test's own): every unit's
// entry reaches the server; with the server stopped in the middle, the units go on, their
// entries wait in the bench's database and the record's state says so; once it is back, every
// entry is on the server exactly once.
#include "PgRecord.h"
#include "PgServer.h"
#include "RecordSinkFactory.h"
#include "StationOverSim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace
{
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& fnDone)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fnDone())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The record of the station, with the server stopped as the nth entry comes, once the entries
// before it have reached the server: a server lost in the middle of a run, at a known unit.
class CServerLostAt : public cRecordSink
{
public:
    CServerLostAt(cRecordSink& record, CPgServer& server, unsigned nAt)
        : m_record(record)
        , m_server(server)
        , m_nAt(nAt)
    {
    }
    bool Open() override { return m_record.Open(); }
    std::string GetNote() const override { return m_record.GetNote(); }
    bool Write(SUnitEntry& entry) override
    {
        if (++m_nWrites == m_nAt)
        {
            EXPECT_TRUE(WaitFor([this] { return m_record.GetState().nWaiting == 0; }));
            EXPECT_TRUE(m_server.Stop());
        }
        return m_record.Write(entry);
    }
    std::string GetError() const override { return m_record.GetError(); }
    bool HasFailed() const override { return m_record.HasFailed(); }
    std::string GetName() const override { return m_record.GetName(); }
    std::string GetStation() const override { return m_record.GetStation(); }
    SRecordState GetState() const override { return m_record.GetState(); }
    void Finish() override { m_record.Finish(); }

private:
    cRecordSink& m_record;
    CPgServer& m_server;
    const unsigned m_nAt;
    unsigned m_nWrites = 0; // the ports' one at a time
};

class StationPg : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_server.Problem(), ""); }

    // Runs the station until its units are gone and it has ended; the record_ids of its
    // entries, each recorded.
    std::set<std::string> Run(CStationOverSim& rig, cRecordSink& record)
    {
        rig.Station().Start(record);
        EXPECT_TRUE(rig.PullUntil([&] { return rig.Harness().Sim().AllUnitsGone(); }));
        rig.Station().Drain("the test is done");
        EXPECT_TRUE(rig.PullUntil([&] { return rig.Station().HasEnded(); }));
        rig.Station().Join();
        EXPECT_TRUE(rig.PullUntil([] { return true; }));
        std::set<std::string> ids;
        for (const SStationNews& news : rig.News())
        {
            if (news.kind == SStationNews::EKind::PortEvent &&
                news.event.kind == EPortEvent::Recorded)
            {
                EXPECT_TRUE(news.event.bRecorded);
                ids.insert(news.event.entry->strRecordId);
            }
        }
        return ids;
    }
    std::string OnServer() const
    {
        std::string strIds;
        std::string strError;
        EXPECT_TRUE(m_server.AdminQuery(
            "SELECT string_agg(record_id, ',' ORDER BY record_id) FROM units", strIds, strError))
            << strError;
        return strIds;
    }
    static std::string Joined(const std::set<std::string>& ids)
    {
        std::string strIds;
        for (const std::string& strId : ids)
        {
            strIds += (strIds.empty() ? "" : ",") + strId;
        }
        return strIds;
    }

    CPgServer m_server;
};

// --log with the server's URI: the entries are kept in the bench's default database, and each
// reaches the server.
TEST_F(StationPg, AStationForwardsEveryEntry)
{
    CStationOverSim rig("device-version=1.6.0; device-version=1.5.0; device-version=1.5.0");
    setenv("XDG_DATA_HOME", rig.Dir().c_str(), 1);
    const std::unique_ptr<cRecordSink> pRecord =
        MakeRecordSink(m_server.Uri(), SRecordLabels{"bench-2", "", ""});
    ASSERT_TRUE(pRecord && pRecord->Open()) << (pRecord ? pRecord->GetError() : "no sink");
    const std::set<std::string> ids = Run(rig, *pRecord);
    EXPECT_EQ(ids.size(), 3u);
    ASSERT_TRUE(WaitFor([&] { return pRecord->GetState().nWaiting == 0; }));
    pRecord->Finish();
    EXPECT_EQ(OnServer(), Joined(ids));
    const SStationSummary summary = rig.Station().Summarise();
    EXPECT_EQ(summary.nRecorded, 3u);
    EXPECT_EQ(summary.strRecord, m_server.Uri());
    EXPECT_TRUE(summary.recordState.bForwards);
    EXPECT_EQ(summary.recordState.nWaiting, 0u);
}

// The server stopped at the third of six units: the units go on and are recorded, their
// entries wait and the state says how many, since when and why; the server back, every entry
// arrives once.
TEST_F(StationPg, UnitsGoOnWhileTheServerIsDownAndEveryEntryArrivesOnce)
{
    CStationOverSim rig("device-version=1.5.0; device-version=1.5.0; device-version=1.5.0; "
                        "device-version=1.5.0; device-version=1.6.0; device-version=1.5.0");
    SForwarderTimes times;
    times.deadlines = SPgDeadlines{2s, 2s, 1s};
    times.firstPause = 50ms;
    times.longestPause = 200ms;
    CPgRecord record(m_server.Conninfo(), rig.Dir() + "/bench.db", {"bench-2", "", ""}, times);
    CServerLostAt lossy(record, m_server, 3);
    ASSERT_TRUE(lossy.Open()) << lossy.GetError();
    const std::set<std::string> ids = Run(rig, lossy);
    ASSERT_EQ(ids.size(), 6u);
    ASSERT_TRUE(WaitFor([&] { return !record.GetState().strServerError.empty(); }));

    const SStationSummary summary = rig.Station().Summarise();
    EXPECT_EQ(summary.nRecorded, 6u);
    EXPECT_EQ(summary.nNotRecorded, 0u);
    EXPECT_EQ(summary.nExitCode, kExitComplete) << "the server's absence fails no unit";
    EXPECT_EQ(summary.recordState.nWaiting, 4u);
    EXPECT_FALSE(summary.recordState.bServerReachable);
    EXPECT_FALSE(summary.recordState.bFailed);
    EXPECT_TRUE(summary.recordState.waitingSince);

    ASSERT_TRUE(m_server.Start()) << m_server.Problem();
    ASSERT_TRUE(WaitFor([&] { return record.GetState().nWaiting == 0; }));
    record.Finish();
    EXPECT_EQ(OnServer(), Joined(ids));
}
} // namespace
