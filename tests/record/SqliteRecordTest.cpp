// The station's record in an SQLite database: every field kept and read back as it came, one row
// per record_id, the schema carried forward from the one before and a newer one left alone, two
// stations on one file, and the spool that a forwarder reads.
#include "SqliteRecord.h"
#include "LineRecord.h"
#include "RecordSinkFactory.h"
#include "SqliteSource.h"
#include "SqliteUnits.h"

#include "SampleEntry.h"
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono;

system_clock::time_point At(int nHour, int nMinute)
{
    return system_clock::time_point(sys_days(year{2026} / 12 / 17) + hours(nHour) +
                                    minutes(nMinute) + milliseconds(123));
}

SUnitEntry Entry()
{
    SUnitEntry entry = SampleEntry();
    entry.start = At(10, 31);
    entry.end = At(10, 38);
    // What a device or a receiver may send, and what would end a statement made of text.
    entry.strReceiverInfo = "1234567,1,\"3\",a\\b,\x01,6.3,SIM'); DROP TABLE units; --";
    entry.strDeviceReply = "$>JVERSION,TOLVAN_N2K,1.6.0,SN'100\";200,BL2.1*3C";
    return entry;
}

// What a station with these labels keeps of the entry.
void ExpectSame(const SUnitEntry& read, const SUnitEntry& written)
{
    EXPECT_EQ(read.strRecordId, written.strRecordId);
    EXPECT_EQ(read.nSeq, written.nSeq);
    EXPECT_EQ(read.strStation, written.strStation);
    EXPECT_EQ(read.start, written.start);
    EXPECT_EQ(read.end, written.end);
    EXPECT_EQ(read.strPort, written.strPort);
    EXPECT_EQ(read.strDevice, written.strDevice);
    EXPECT_EQ(read.nUnit, written.nUnit);
    EXPECT_EQ(read.strReceiverInfo, written.strReceiverInfo);
    EXPECT_EQ(read.cReceiverPort, written.cReceiverPort);
    EXPECT_EQ(read.nReceiverRate, written.nReceiverRate);
    EXPECT_EQ(read.strModel, written.strModel);
    EXPECT_EQ(read.strVersionBefore, written.strVersionBefore);
    EXPECT_EQ(read.strVersionAfter, written.strVersionAfter);
    EXPECT_EQ(read.nResult, written.nResult);
    EXPECT_EQ(read.strResult, written.strResult);
    EXPECT_EQ(read.bPassed, written.bPassed);
    EXPECT_EQ(read.nBytesSent, written.nBytesSent);
    EXPECT_EQ(read.dDurationSeconds, written.dDurationSeconds);
    EXPECT_EQ(read.strImageSha256, written.strImageSha256);
    EXPECT_EQ(read.strToolVersion, written.strToolVersion);
    EXPECT_EQ(read.strUsbPath, written.strUsbPath);
    EXPECT_EQ(read.strAdapterSerial, written.strAdapterSerial);
    EXPECT_EQ(read.strDeviceReply, written.strDeviceReply);
    EXPECT_EQ(read.strOperator, written.strOperator);
    EXPECT_EQ(read.strWorkOrder, written.strWorkOrder);
}

class SqliteFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of its own (mkdtemp is not there on every system).
        m_dir = fs::temp_directory_path() /
                ("tarvold-sqlite-" + std::to_string(std::random_device{}()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(fs::create_directory(m_dir)) << m_dir;
        m_strDb = (m_dir / "records.db").string();
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Every entry of the database, as its reader gives them.
    std::vector<SUnitEntry> ReadAll(const SRecordFilter& filter = {}) const
    {
        CSqliteSource source(m_strDb);
        std::string strError;
        EXPECT_TRUE(source.Open(strError)) << strError;
        std::vector<SUnitEntry> entries;
        EXPECT_TRUE(source.ForEach(
            filter, [&](const SUnitEntry& entry) { entries.push_back(entry); }, strError))
            << strError;
        return entries;
    }

    // Runs statements on the file directly, as another program would.
    void Sql(const std::string& strSql) const
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(m_strDb.c_str(), &pDb), SQLITE_OK);
        char* pszError = nullptr;
        EXPECT_EQ(sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, &pszError), SQLITE_OK)
            << (pszError != nullptr ? pszError : "");
        sqlite3_free(pszError);
        sqlite3_close(pDb);
    }
    // The first column of the first row of a query on the file, as text.
    std::string Query(const std::string& strSql) const
    {
        sqlite3* pDb = nullptr;
        EXPECT_EQ(sqlite3_open_v2(m_strDb.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* pStatement = nullptr;
        std::string strValue = "(no row)";
        if (sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStatement, nullptr) == SQLITE_OK &&
            sqlite3_step(pStatement) == SQLITE_ROW)
        {
            const unsigned char* pText = sqlite3_column_text(pStatement, 0);
            strValue = pText != nullptr ? reinterpret_cast<const char*>(pText) : "(null)";
        }
        else
        {
            strValue = std::string("(error: ") + sqlite3_errmsg(pDb) + ")";
        }
        sqlite3_finalize(pStatement);
        sqlite3_close(pDb);
        return strValue;
    }
    std::string Bytes(const fs::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
    std::string m_strDb;
};

TEST(SqliteRecordFactory, ADatabaseNameInAnyCaseIsAnSqliteRecord)
{
    for (const char* pszTarget : {"a/bench.db", "bench.DB", "bench.sqlite", "bench.SQLite"})
    {
        const std::unique_ptr<cRecordSink> pSink = MakeRecordSink(pszTarget, {"bench-2", "", ""});
        ASSERT_NE(dynamic_cast<CSqliteRecord*>(pSink.get()), nullptr) << pszTarget;
        EXPECT_EQ(pSink->GetName(), pszTarget);
        EXPECT_EQ(pSink->GetStation(), "bench-2");
    }
    EXPECT_EQ(MakeRecordSink("bench.db3"), nullptr);
    EXPECT_EQ(MakeRecordSink("bench.sqlite.txt"), nullptr);
}

// Every field comes back as it went in, text from the unit and the labels verbatim whatever
// quotes and semicolons they hold; the entry is given what identifies it.
TEST_F(SqliteFolder, EveryFieldIsKeptAsItCame)
{
    const SRecordLabels labels{"bench'; DELETE FROM units; --", "Ana \"O'Neil\"", "WO-7;1"};
    CSqliteRecord record(m_strDb, labels);
    ASSERT_TRUE(record.Open()) << record.GetError();
    EXPECT_EQ(record.GetNote(), "");
    std::vector<SUnitEntry> written(2, Entry());
    written[1].strPort.clear(); // a --port path without a COM name
    written[1].cReceiverPort = '\0';
    written[1].nReceiverRate = 0;
    written[1].strVersionAfter.clear();
    written[1].strDeviceReply.clear();
    written[1].bPassed = false;
    written[1].nResult = 9;
    for (SUnitEntry& entry : written)
    {
        ASSERT_TRUE(record.Write(entry)) << record.GetError();
        EXPECT_EQ(entry.strRecordId.size(), 36u);
        EXPECT_EQ(entry.strStation, labels.strStation);
        EXPECT_EQ(entry.strOperator, labels.strOperator);
        EXPECT_EQ(entry.strWorkOrder, labels.strWorkOrder);
    }
    EXPECT_EQ(written[0].nSeq, 1u);
    EXPECT_EQ(written[1].nSeq, 2u);
    EXPECT_NE(written[0].strRecordId, written[1].strRecordId);
    EXPECT_FALSE(record.HasFailed());

    const std::vector<SUnitEntry> read = ReadAll();
    ASSERT_EQ(read.size(), 2u);
    ExpectSame(read[0], written[0]);
    ExpectSame(read[1], written[1]);
    // What was not learnt is null in the table, for queries that ask for it.
    EXPECT_EQ(Query("SELECT quote(port) || quote(receiver_port) || quote(version_after) || "
                    "quote(device_reply) FROM units WHERE seq = 2"),
              "NULLNULLNULLNULL");
    EXPECT_EQ(Query("SELECT schema || ' ' || \"end\" || ' ' || passed FROM units WHERE seq = 1"),
              "3 2026-12-17T10:38:00.123Z 1");
    EXPECT_EQ(Query("PRAGMA user_version"), "3");
    EXPECT_EQ(Query("PRAGMA journal_mode"), "wal");
}

// An entry written again (a forwarder's retry, an import of the same file) stays one row: the
// first one kept.
TEST_F(SqliteFolder, AnEntryWrittenTwiceIsOneRow)
{
    CSqliteRecord record(m_strDb, {"bench-2", "", ""});
    ASSERT_TRUE(record.Open()) << record.GetError();
    SUnitEntry entry = Entry();
    ASSERT_TRUE(record.Write(entry));
    SUnitEntry again = entry;
    again.strResult = "changed";
    EXPECT_TRUE(record.Write(again)) << "the entry is in the database";
    CSqliteRecord other(m_strDb, {"bench-3", "", ""});
    ASSERT_TRUE(other.Open()) << other.GetError();
    SUnitEntry copied = entry;
    EXPECT_TRUE(other.Write(copied));
    const std::vector<SUnitEntry> read = ReadAll();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].strResult, "update complete, confirmed");
    EXPECT_EQ(read[0].strStation, "bench-2");
}

// A database of the schema before (no device reply, no labels, no forwarding) is carried forward
// when a station opens it: its entries kept, the new columns there, the next entries beside them.
TEST_F(SqliteFolder, TheSchemaBeforeIsCarriedForwardWithItsEntries)
{
    Sql(R"(
CREATE TABLE units (
    record_id TEXT PRIMARY KEY NOT NULL, seq INTEGER NOT NULL, station TEXT NOT NULL,
    schema INTEGER NOT NULL, start TEXT NOT NULL, "end" TEXT NOT NULL, port TEXT,
    device TEXT NOT NULL, unit INTEGER NOT NULL, receiver_info TEXT, receiver_port TEXT,
    receiver_rate INTEGER, model TEXT, version_before TEXT, version_after TEXT,
    result INTEGER NOT NULL, result_text TEXT NOT NULL, passed INTEGER NOT NULL,
    bytes_sent INTEGER NOT NULL, duration_s REAL NOT NULL, image_sha256 TEXT NOT NULL,
    tool_version TEXT NOT NULL, usb_path TEXT, adapter_serial TEXT);
CREATE INDEX units_station_end ON units(station, "end");
CREATE INDEX units_port ON units(port);
CREATE INDEX units_result ON units(result);
CREATE INDEX units_version_after ON units(version_after);
INSERT INTO units VALUES ('0b5e7f8a-3c1d-4e2f-9a6b-7c8d9e0f1a2b', 1, 'bench-1', 2,
    '2026-12-16T22:00:00.000Z', '2026-12-16T22:06:40.500Z', 'COM3', '/dev/ttyS2', 1,
    '1234567,1,3', 'B', 57600, 'TOLVAN_N2K', '1.5.0', NULL, 8, 'connection lost', 0, 1200,
    400.5, 'ab', '1.31', NULL, NULL);
PRAGMA user_version = 2;
)");
    // Reading does not carry it forward: the old schema is read as it is.
    std::vector<SUnitEntry> before = ReadAll();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].strVersionBefore, "1.5.0");
    EXPECT_EQ(before[0].strDeviceReply, "");
    EXPECT_EQ(Query("PRAGMA user_version"), "2");

    CSqliteRecord record(m_strDb, {"bench-2", "Ana", "WO-9"});
    ASSERT_TRUE(record.Open()) << record.GetError();
    EXPECT_NE(record.GetNote().find("schema 2): it was carried forward to schema 3"),
              std::string::npos)
        << record.GetNote();
    EXPECT_EQ(Query("PRAGMA user_version"), "3");
    SUnitEntry entry = Entry();
    ASSERT_TRUE(record.Write(entry)) << record.GetError();

    const std::vector<SUnitEntry> read = ReadAll();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].strRecordId, "0b5e7f8a-3c1d-4e2f-9a6b-7c8d9e0f1a2b");
    EXPECT_EQ(read[0].strStation, "bench-1");
    EXPECT_EQ(read[0].nResult, 8);
    EXPECT_EQ(read[0].dDurationSeconds, 400.5);
    EXPECT_EQ(read[0].strOperator, "");
    ExpectSame(read[1], entry);
    EXPECT_EQ(Query("SELECT schema FROM units WHERE seq = 1 AND station = 'bench-1'"), "2");
    // The entries of before are still to be forwarded.
    unsigned nUnsent = 0;
    std::optional<system_clock::time_point> oldest;
    std::string strError;
    ASSERT_TRUE(record.CountUnsent(nUnsent, oldest, strError)) << strError;
    EXPECT_EQ(nUnsent, 2u);
    EXPECT_EQ(oldest, ParseUtc("2026-12-16T22:06:40.500Z"));

    // Said once: the next opening finds the current schema.
    CSqliteRecord again(m_strDb, {"bench-2", "", ""});
    ASSERT_TRUE(again.Open()) << again.GetError();
    EXPECT_EQ(again.GetNote(), "");
}

// A migration that cannot be finished leaves the database as it was: one transaction.
TEST_F(SqliteFolder, AMigrationThatFailsChangesNothing)
{
    // Of schema 2 by its number, but with a column in the way of the step's last change.
    Sql("CREATE TABLE units (record_id TEXT PRIMARY KEY, sent_at TEXT);"
        "INSERT INTO units VALUES ('a', 'b'); PRAGMA user_version = 2;");
    CSqliteRecord record(m_strDb, {"bench-2", "", ""});
    EXPECT_FALSE(record.Open());
    EXPECT_NE(record.GetError().find("cannot carry it forward"), std::string::npos)
        << record.GetError();
    EXPECT_EQ(Query("PRAGMA user_version"), "2");
    EXPECT_EQ(Query("SELECT count(*) FROM pragma_table_info('units') WHERE name = 'operator'"),
              "0");
    EXPECT_EQ(Query("SELECT sent_at FROM units"), "b");
    SUnitEntry entry = Entry();
    EXPECT_FALSE(record.Write(entry));
}

// A database of a newer program is refused with what to do, and not changed by a single byte.
TEST_F(SqliteFolder, ANewerDatabaseIsRefusedAndLeftAsItIs)
{
    Sql("CREATE TABLE units (record_id TEXT PRIMARY KEY, colour TEXT);"
        "INSERT INTO units VALUES ('a', 'red'); PRAGMA user_version = 4;");
    const std::string strBefore = Bytes(m_strDb);
    CSqliteRecord record(m_strDb, {"bench-2", "", ""});
    EXPECT_FALSE(record.Open());
    EXPECT_NE(record.GetError().find("written by a newer version of this tool (its schema 4, "
                                     "this one knows 3 at most); it is left as it is"),
              std::string::npos)
        << record.GetError();
    SUnitEntry entry = Entry();
    EXPECT_FALSE(record.Write(entry));
    EXPECT_TRUE(record.HasFailed());
    EXPECT_EQ(Bytes(m_strDb), strBefore);
    EXPECT_FALSE(fs::exists(m_strDb + "-wal"));
    EXPECT_EQ(Query("PRAGMA journal_mode"), "delete");

    CSqliteSource source(m_strDb);
    std::string strError;
    EXPECT_FALSE(source.Open(strError));
    EXPECT_NE(strError.find("newer version"), std::string::npos) << strError;
}

// What is no record of this tool is refused, and a file made for it is removed again.
TEST_F(SqliteFolder, WhatIsNoRecordOfThisToolIsRefused)
{
    std::ofstream(m_dir / "text.db", std::ios::binary)
        << "a line of text that is no database at all\n";
    fs::create_directory(m_dir / "folder.db");
    const std::string strOther = (m_dir / "other.db").string();
    {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(strOther.c_str(), &pDb), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(pDb, "CREATE TABLE orders (id INTEGER)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
    }
    const struct
    {
        fs::path path;
        const char* mustSay;
    } cases[] = {
        {m_dir / "text.db", "give an SQLite database of this tool"},
        {m_dir / "folder.db", "cannot be written"},
        {m_dir / "missing" / "r.db", "cannot be written"},
        {strOther, "holds other tables than this tool's record"},
    };
    for (const auto& c : cases)
    {
        CSqliteRecord record(c.path.string(), {"bench-2", "", ""});
        EXPECT_FALSE(record.Open()) << c.path;
        EXPECT_NE(record.GetError().find(c.path.string()), std::string::npos) << record.GetError();
        EXPECT_NE(record.GetError().find(c.mustSay), std::string::npos) << record.GetError();
    }
    EXPECT_EQ(Bytes(m_dir / "text.db"), "a line of text that is no database at all\n");
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
}

// Two stations on one file, each on its own thread with its own connection: they wait for each
// other, and every entry of each is there once.
TEST_F(SqliteFolder, TwoStationsOnOneFileLoseNothing)
{
    constexpr unsigned kEach = 300;
    CSqliteRecord first(m_strDb, {"bench-1", "", ""});
    CSqliteRecord second(m_strDb, {"bench-2", "", ""});
    ASSERT_TRUE(first.Open()) << first.GetError();
    ASSERT_TRUE(second.Open()) << second.GetError();
    const auto write = [](CSqliteRecord& record, unsigned& nKept) {
        for (unsigned i = 0; i < kEach; ++i)
        {
            SUnitEntry entry = Entry();
            entry.nUnit = i + 1;
            nKept += record.Write(entry) ? 1u : 0u;
        }
    };
    unsigned nFirst = 0;
    unsigned nSecond = 0;
    std::thread one([&] { write(first, nFirst); });
    std::thread two([&] { write(second, nSecond); });
    one.join();
    two.join();
    EXPECT_EQ(nFirst, kEach) << first.GetError();
    EXPECT_EQ(nSecond, kEach) << second.GetError();

    std::set<std::string> ids;
    std::vector<unsigned> units[2];
    for (const SUnitEntry& entry : ReadAll())
    {
        ids.insert(entry.strRecordId);
        ASSERT_TRUE(entry.strStation == "bench-1" || entry.strStation == "bench-2");
        units[entry.strStation == "bench-1" ? 0 : 1].push_back(entry.nUnit);
        EXPECT_EQ(entry.nSeq, entry.nUnit) << "each station numbers its own entries";
    }
    EXPECT_EQ(ids.size(), 2 * kEach);
    for (const std::vector<unsigned>& kept : units)
    {
        ASSERT_EQ(kept.size(), kEach);
        for (unsigned i = 0; i < kEach; ++i)
        {
            EXPECT_EQ(kept[i], i + 1) << "in the order written";
        }
    }
}

// The spool of a forwarder: the entries not yet sent, oldest first, until they are marked.
TEST_F(SqliteFolder, TheSpoolGivesTheUnsentEntriesOldestFirstUntilMarked)
{
    CSqliteRecord record(m_strDb, {"bench-2", "", ""});
    ASSERT_TRUE(record.Open()) << record.GetError();
    unsigned nCount = 99;
    std::optional<system_clock::time_point> oldest = system_clock::now();
    std::string strError;
    ASSERT_TRUE(record.CountUnsent(nCount, oldest, strError)) << strError;
    EXPECT_EQ(nCount, 0u);
    EXPECT_FALSE(oldest);

    std::vector<SUnitEntry> written(5, Entry());
    for (std::size_t i = 0; i < written.size(); ++i)
    {
        written[i].end = At(11, static_cast<int>(i));
        ASSERT_TRUE(record.Write(written[i]));
    }
    std::vector<SUnitEntry> unsent = record.ReadUnsent(3, strError);
    ASSERT_EQ(unsent.size(), 3u) << strError;
    for (std::size_t i = 0; i < unsent.size(); ++i)
    {
        ExpectSame(unsent[i], written[i]);
    }
    ASSERT_TRUE(
        record.MarkSent({written[0].strRecordId, written[2].strRecordId, "not-there"}, strError))
        << strError;
    ASSERT_TRUE(record.CountUnsent(nCount, oldest, strError)) << strError;
    EXPECT_EQ(nCount, 3u);
    EXPECT_EQ(oldest, written[1].end);
    unsent = record.ReadUnsent(10, strError);
    ASSERT_EQ(unsent.size(), 3u);
    EXPECT_EQ(unsent[0].strRecordId, written[1].strRecordId);
    EXPECT_EQ(unsent[1].strRecordId, written[3].strRecordId);
    EXPECT_EQ(unsent[2].strRecordId, written[4].strRecordId);

    // Marked twice (a forwarder that crashed before it knew) changes nothing more.
    const std::string strSentAt =
        Query("SELECT sent_at FROM units WHERE record_id = '" + written[0].strRecordId + "'");
    ASSERT_EQ(ParseUtc(strSentAt).has_value(), true) << strSentAt;
    ASSERT_TRUE(record.MarkSent({written[0].strRecordId, written[1].strRecordId,
                                 written[3].strRecordId, written[4].strRecordId},
                                strError));
    EXPECT_EQ(Query("SELECT sent_at FROM units WHERE record_id = '" + written[0].strRecordId + "'"),
              strSentAt);
    EXPECT_TRUE(record.ReadUnsent(10, strError).empty());
    ASSERT_TRUE(record.CountUnsent(nCount, oldest, strError));
    EXPECT_EQ(nCount, 0u);
    EXPECT_FALSE(oldest);
    // Another station's spool on the same file is the same table: it sees the same.
    CSqliteRecord other(m_strDb, {"bench-3", "", ""});
    ASSERT_TRUE(other.Open());
    EXPECT_TRUE(other.ReadUnsent(10, strError).empty());
}

// The reader's filter, applied by the database with bound values: end time from since (taken)
// until (not taken), the station, the port; in the order kept.
TEST_F(SqliteFolder, TheReaderGivesWhatTheFilterLetsThroughInTheOrderKept)
{
    CSqliteRecord one(m_strDb, {"bench-1", "", ""});
    CSqliteRecord two(m_strDb, {"bench-2", "", ""});
    ASSERT_TRUE(one.Open() && two.Open());
    // bench-1: COM1 at 10:00, COM2 at 10:10, COM1 at 10:20; bench-2: COM1 at 10:05.
    const struct
    {
        CSqliteRecord* pRecord;
        const char* port;
        int nMinute;
    } written[] = {{&one, "COM1", 0}, {&one, "COM2", 10}, {&two, "COM1", 5}, {&one, "COM1", 20}};
    for (const auto& w : written)
    {
        SUnitEntry entry = Entry();
        entry.strPort = w.port;
        entry.end = At(10, w.nMinute);
        entry.nUnit = static_cast<unsigned>(w.nMinute);
        ASSERT_TRUE(w.pRecord->Write(entry));
    }
    const auto minutes = [this](const SRecordFilter& filter) {
        std::vector<unsigned> found;
        for (const SUnitEntry& entry : ReadAll(filter))
        {
            found.push_back(entry.nUnit);
        }
        return found;
    };
    SRecordFilter filter;
    EXPECT_EQ(minutes(filter), (std::vector<unsigned>{0, 10, 5, 20}));
    filter.since = At(10, 5);
    EXPECT_EQ(minutes(filter), (std::vector<unsigned>{10, 5, 20}));
    filter.until = At(10, 20);
    EXPECT_EQ(minutes(filter), (std::vector<unsigned>{10, 5}));
    filter = {};
    filter.strStation = "bench-1";
    filter.strPort = "COM1";
    EXPECT_EQ(minutes(filter), (std::vector<unsigned>{0, 20}));
    filter.strStation = "bench-1' OR '1'='1";
    EXPECT_EQ(minutes(filter), (std::vector<unsigned>{}));

    CSqliteSource missing((m_dir / "missing.db").string());
    std::string strError;
    EXPECT_FALSE(missing.Open(strError));
    EXPECT_NE(strError.find("missing.db"), std::string::npos) << strError;
    EXPECT_FALSE(fs::exists(m_dir / "missing.db")) << "a reader makes no database";
}
} // namespace
