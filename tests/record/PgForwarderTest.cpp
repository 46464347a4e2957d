// The record of a bench that shares a PostgreSQL server: entries kept in the bench's SQLite
// database first and forwarded from there, against a server of the test's own. Every entry
// reaches the server exactly once, whether the server is stopped in the middle, the forwarder
// is killed between its insert and its mark, or two forwarders share the spool; a stop is never
// held up by a server that does not answer.
#include "PgRecord.h"
#include "PgServer.h"
#include "RecordForwarder.h"
#include "SqliteRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Short pauses and deadlines, so that a test sees several tries.
SForwarderTimes TestTimes()
{
    SForwarderTimes times;
    times.deadlines = SPgDeadlines{2s, 2s, 1s};
    times.firstPause = 50ms;
    times.longestPause = 200ms;
    times.lastTry = 2s;
    times.nBatch = 7; // several batches for a few dozen entries
    return times;
}

SUnitEntry MakeEntry(unsigned nUnit)
{
    SUnitEntry entry;
    entry.start = std::chrono::system_clock::now() - 20s;
    entry.end = std::chrono::system_clock::now();
    entry.strPort = "COM2";
    entry.strDevice = "/dev/ttyUSB1";
    entry.nUnit = nUnit;
    entry.strModel = "QM300";
    entry.strVersionBefore = "1.5.0";
    entry.strVersionAfter = "1.6.0";
    entry.strResult = "updated and confirmed";
    entry.bPassed = true;
    entry.nBytesSent = 4096;
    entry.dDurationSeconds = 20;
    entry.strImageSha256 = std::string(64, 'b');
    entry.strToolVersion = "3.1.0";
    entry.strDeviceReply = "VER 1.6.0 SN=Q" + std::to_string(nUnit);
    return entry;
}

// Waits (at most a minute) until the condition holds.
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

class PgForwarder : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_server.Problem(), ""); }

    std::string SpoolPath() const { return m_server.Dir() + "/bench.db"; }

    std::string Query(const std::string& strSql) const
    {
        std::string strResult;
        std::string strError;
        EXPECT_TRUE(m_server.AdminQuery(strSql, strResult, strError)) << strError;
        return strResult;
    }
    // Entries on the server, and those of them with a record_id of their own (no doubles).
    std::string OnServer() const
    {
        return Query("SELECT to_regclass('units') IS NULL") == "t"
                   ? "0/0"
                   : Query("SELECT count(*) || '/' || count(DISTINCT record_id) FROM units");
    }
    unsigned Unsent() const
    {
        CSqliteRecord spool(SpoolPath(), {"bench-3", "", ""});
        unsigned nCount = 0;
        std::optional<std::chrono::system_clock::time_point> oldest;
        std::string strError;
        EXPECT_TRUE(spool.Open()) << spool.GetError();
        EXPECT_TRUE(spool.CountUnsent(nCount, oldest, strError)) << strError;
        return nCount;
    }

    CPgServer m_server;
    const SRecordLabels m_labels{"bench-3", "ana", "WO-17"};
};

// Every entry is durable in the bench's database when Write returns, and reaches the server
// once, as it was kept: its labels, its reply.
TEST_F(PgForwarder, EveryEntryReachesTheServerOnce)
{
    CPgRecord record(m_server.Uri(), SpoolPath(), m_labels, TestTimes());
    ASSERT_TRUE(record.Open()) << record.GetError();
    EXPECT_NE(record.GetNote().find(SpoolPath()), std::string::npos) << record.GetNote();
    std::set<std::string> ids;
    for (unsigned i = 1; i <= 30; ++i)
    {
        SUnitEntry entry = MakeEntry(i);
        ASSERT_TRUE(record.Write(entry)) << record.GetError();
        ids.insert(entry.strRecordId);
    }
    ASSERT_TRUE(WaitFor([&] { return record.GetState().nWaiting == 0; }));
    const SRecordState state = record.GetState();
    EXPECT_TRUE(state.bForwards);
    EXPECT_TRUE(state.bServerReachable);
    EXPECT_EQ(state.strServerError, "");
    EXPECT_FALSE(state.waitingSince);
    EXPECT_EQ(state.strServer, m_server.Uri());
    record.Finish();
    EXPECT_EQ(OnServer(), "30/30");
    EXPECT_EQ(Query("SELECT count(*) FROM units WHERE station = 'bench-3' AND operator = 'ana' "
                    "AND work_order = 'WO-17' AND device_reply LIKE 'VER 1.6.0 SN=Q%'"),
              "30");
    std::string strIds;
    for (const std::string& strId : ids)
    {
        strIds += (strIds.empty() ? "" : ",") + strId;
    }
    EXPECT_EQ(Query("SELECT string_agg(record_id, ',' ORDER BY record_id) FROM units"), strIds);
    EXPECT_EQ(Unsent(), 0u);
}

// The server stopped while entries come: each is still kept, the state says how many wait,
// since when and why; once the server is back, every entry arrives, none twice.
TEST_F(PgForwarder, EntriesWaitWhileTheServerIsDownAndArriveOnceWhenItIsBack)
{
    CPgRecord record(m_server.Conninfo(), SpoolPath(), m_labels, TestTimes());
    ASSERT_TRUE(record.Open()) << record.GetError();
    for (unsigned i = 1; i <= 5; ++i)
    {
        SUnitEntry entry = MakeEntry(i);
        ASSERT_TRUE(record.Write(entry));
    }
    ASSERT_TRUE(WaitFor([&] { return record.GetState().nWaiting == 0; }));
    ASSERT_TRUE(m_server.Stop());

    std::chrono::system_clock::time_point firstWaiting;
    for (unsigned i = 6; i <= 12; ++i)
    {
        SUnitEntry entry = MakeEntry(i);
        ASSERT_TRUE(record.Write(entry)) << "a unit is recorded with the server down";
        if (i == 6)
        {
            firstWaiting = entry.end;
        }
    }
    ASSERT_TRUE(WaitFor([&] { return !record.GetState().strServerError.empty(); }));
    SRecordState state = record.GetState();
    EXPECT_FALSE(state.bFailed) << "the server's absence is no failure of the record";
    EXPECT_FALSE(state.bServerReachable);
    EXPECT_EQ(state.nWaiting, 7u);
    ASSERT_TRUE(state.waitingSince);
    EXPECT_EQ(FormatUtc(*state.waitingSince), FormatUtc(firstWaiting));
    EXPECT_NE(state.strServerError.find(m_server.Conninfo()), std::string::npos)
        << state.strServerError;

    ASSERT_TRUE(m_server.Start()) << m_server.Problem();
    ASSERT_TRUE(WaitFor([&] { return record.GetState().nWaiting == 0; }));
    state = record.GetState();
    EXPECT_TRUE(state.bServerReachable);
    EXPECT_EQ(state.strServerError, "");
    record.Finish();
    EXPECT_EQ(OnServer(), "12/12");
    EXPECT_EQ(Unsent(), 0u);
}

// A forwarder killed after the server committed its batch and before the spool marked it (a
// child process that ends there): the next run sends the batch again, and the server keeps one
// of each.
TEST_F(PgForwarder, KilledBetweenTheInsertAndTheMarkNothingIsDoubled)
{
    {
        CSqliteRecord spool(SpoolPath(), m_labels);
        ASSERT_TRUE(spool.Open()) << spool.GetError();
        for (unsigned i = 1; i <= 5; ++i)
        {
            SUnitEntry entry = MakeEntry(i);
            ASSERT_TRUE(spool.Write(entry)) << spool.GetError();
        }
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CSqliteRecord spool(SpoolPath(), m_labels);
        if (!spool.Open())
        {
            _exit(2);
        }
        CRecordForwarder forwarder(spool, m_server.Conninfo(), TestTimes());
        forwarder.SetAfterInsert([](const std::vector<SUnitEntry>&) { _exit(0); });
        forwarder.Start();
        std::this_thread::sleep_for(60s);
        _exit(3);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(child, &nStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(nStatus));
    ASSERT_EQ(WEXITSTATUS(nStatus), 0) << "the child never reached its insert";
    EXPECT_EQ(OnServer(), "5/5");
    EXPECT_EQ(Unsent(), 5u) << "the batch on the server is not marked sent";

    CPgRecord record(m_server.Conninfo(), SpoolPath(), m_labels, TestTimes());
    ASSERT_TRUE(record.Open()) << record.GetError();
    ASSERT_TRUE(WaitFor([&] { return record.GetState().nWaiting == 0; }));
    record.Finish();
    EXPECT_EQ(OnServer(), "5/5");
    EXPECT_EQ(Unsent(), 0u);
}

// Two forwarders of one spool (two stations on one database file) send the same entries at the
// same time: the server keeps each once.
TEST_F(PgForwarder, TwoForwardersOfOneSpoolStoreEachEntryOnce)
{
    CPgRecord first(m_server.Conninfo(), SpoolPath(), m_labels, TestTimes());
    CPgRecord second(m_server.Uri(), SpoolPath(), {"bench-4", "", ""}, TestTimes());
    ASSERT_TRUE(first.Open()) << first.GetError();
    ASSERT_TRUE(second.Open()) << second.GetError();
    std::thread other([&] {
        for (unsigned i = 1; i <= 40; ++i)
        {
            SUnitEntry entry = MakeEntry(i);
            EXPECT_TRUE(second.Write(entry));
        }
    });
    for (unsigned i = 1; i <= 40; ++i)
    {
        SUnitEntry entry = MakeEntry(100 + i);
        EXPECT_TRUE(first.Write(entry));
    }
    other.join();
    ASSERT_TRUE(
        WaitFor([&] { return first.GetState().nWaiting == 0 && second.GetState().nWaiting == 0; }));
    first.Finish();
    second.Finish();
    EXPECT_EQ(OnServer(), "80/80");
    EXPECT_EQ(Query("SELECT count(*) FROM units WHERE station = 'bench-4'"), "40");
    EXPECT_EQ(Unsent(), 0u);
}

// What a run could not send (the server down all along) waits in the spool past its end, and
// the summary's state says so; the next run sends it before anything of its own.
TEST_F(PgForwarder, ALaterRunForwardsWhatAnEarlierOneLeft)
{
    ASSERT_TRUE(m_server.Stop());
    {
        CPgRecord record(m_server.Conninfo(), SpoolPath(), m_labels, TestTimes());
        ASSERT_TRUE(record.Open()) << record.GetError() << ": the server need not be up";
        for (unsigned i = 1; i <= 4; ++i)
        {
            SUnitEntry entry = MakeEntry(i);
            ASSERT_TRUE(record.Write(entry));
        }
        record.Finish();
        const SRecordState state = record.GetState();
        EXPECT_EQ(state.nWaiting, 4u);
        EXPECT_FALSE(state.bServerReachable);
        EXPECT_NE(state.strServerError, "");
    }
    CPgRecord record(m_server.Conninfo(), SpoolPath(), m_labels, TestTimes());
    ASSERT_TRUE(record.Open()) << record.GetError();
    EXPECT_EQ(record.GetState().nWaiting, 4u) << "counted from the spool at the start";
    ASSERT_TRUE(m_server.Start()) << m_server.Problem();
    ASSERT_TRUE(WaitFor([&] { return record.GetState().nWaiting == 0; }));
    record.Finish();
    EXPECT_EQ(OnServer(), "4/4");
}

// A server that no longer answers (every process stopped where it stands) and deadlines far
// longer than the test's time-out: the stop still ends within its last try, and the entries stay
// in the spool.
TEST_F(PgForwarder, AStopIsNotHeldUpByAServerThatDoesNotAnswer)
{
    SForwarderTimes times = TestTimes();
    times.deadlines = SPgDeadlines{600s, 600s, 600s};
    times.lastTry = 500ms;
    CPgRecord record(m_server.Conninfo(), SpoolPath(), m_labels, times);
    ASSERT_TRUE(record.Open()) << record.GetError();
    SUnitEntry first = MakeEntry(1);
    ASSERT_TRUE(record.Write(first));
    ASSERT_TRUE(WaitFor([&] { return record.GetState().nWaiting == 0; }));
    m_server.Freeze();
    for (unsigned i = 2; i <= 3; ++i)
    {
        SUnitEntry entry = MakeEntry(i);
        ASSERT_TRUE(record.Write(entry)) << "the station does not wait for the server";
    }
    record.Finish();
    EXPECT_EQ(record.GetState().nWaiting, 2u);
    EXPECT_NE(record.GetState().strServerError.find("cut short"), std::string::npos)
        << record.GetState().strServerError;
    m_server.Thaw();
    EXPECT_EQ(Unsent(), 2u);
}

// A connection text with a password is refused before the bench's database is made, with the
// ways a password is given; the password is nowhere in what is shown.
TEST_F(PgForwarder, AConnectionTextWithAPasswordIsRefused)
{
    for (const std::string& strTarget : {std::string("postgresql://bench:s3cret@localhost/factory"),
                                         m_server.Conninfo() + " password=s3cret"})
    {
        SCOPED_TRACE(strTarget);
        CPgRecord record(strTarget, SpoolPath(), m_labels, TestTimes());
        EXPECT_FALSE(record.Open());
        EXPECT_TRUE(record.HasFailed());
        for (const std::string& strShown : {record.GetError(), record.GetName()})
        {
            EXPECT_EQ(strShown.find("s3cret"), std::string::npos) << strShown;
        }
        EXPECT_NE(record.GetError().find("PGPASSFILE"), std::string::npos) << record.GetError();
        EXPECT_FALSE(std::filesystem::exists(SpoolPath()));
    }
}
} // namespace
