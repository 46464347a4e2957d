// The connection to a real PostgreSQL server and its table of units, against a server of the
// test's own (CPgServer): the password from the password file only, the tables made on first
// use and their form's version checked, each entry stored once, and every call bounded by its
// deadline when a lock holds a statement or the server no longer answers.
#include "PgConnection.h"
#include "PgServer.h"
#include "PgUnitTable.h"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace
{
using namespace std::chrono_literals;

SUnitEntry MakeEntry(unsigned nSeq)
{
    SUnitEntry entry;
    entry.strRecordId = "00000000-0000-4000-8000-" + std::to_string(100000000000ull + nSeq);
    entry.nSeq = nSeq;
    entry.strStation = "bench-7";
    entry.start = std::chrono::system_clock::now() - 30s;
    entry.end = std::chrono::system_clock::now();
    entry.strPort = "COM3";
    entry.strDevice = "/dev/ttyUSB2";
    entry.nUnit = nSeq;
    entry.cReceiverPort = 'C';
    entry.nReceiverRate = 115200;
    entry.strModel = "QM300";
    entry.strVersionBefore = "1.5.0";
    entry.strVersionAfter = "1.6.0";
    entry.strResult = "updated and confirmed";
    entry.bPassed = true;
    entry.nBytesSent = 4096;
    entry.dDurationSeconds = 29.5;
    entry.strImageSha256 = std::string(64, 'a');
    entry.strToolVersion = "3.1.0";
    // A reply as a device may give it: quotes, a backslash, a line end and a semicolon, which
    // must reach the server as they came and never as a part of a statement.
    entry.strDeviceReply = "VER 1.6.0'; DROP TABLE units; --\\\r\nSN=\"A17\"";
    return entry;
}

std::string Count(const CPgServer& server, const std::string& strSql)
{
    std::string strResult;
    std::string strError;
    EXPECT_TRUE(server.AdminQuery(strSql, strResult, strError)) << strError;
    return strResult;
}

class PgConnection : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_server.Problem(), ""); }
    CPgServer m_server;
};

// The key-value form and the URI both reach the server with the password from the file that
// PGPASSFILE names; with no password file, the refusal says where a password is taken from.
TEST_F(PgConnection, ThePasswordComesFromThePasswordFileOnly)
{
    for (const std::string& strConninfo : {m_server.Conninfo(), m_server.Uri()})
    {
        SCOPED_TRACE(strConninfo);
        CPgConnection connection(strConninfo);
        std::string strError;
        EXPECT_TRUE(connection.Connect(strError)) << strError;
        SPgRows rows;
        EXPECT_TRUE(connection.Exec("who", "SELECT current_user", {}, &rows, strError)) << strError;
        ASSERT_EQ(rows.rows.size(), 1u);
        EXPECT_EQ(rows.rows[0][0], "bench");
    }
    const std::string strPassFile = m_server.PassFile();
    setenv("PGPASSFILE", (m_server.Dir() + "/none").c_str(), 1);
    CPgConnection connection(m_server.Conninfo());
    std::string strError;
    EXPECT_FALSE(connection.Connect(strError));
    EXPECT_NE(strError.find("PGPASSFILE"), std::string::npos) << strError;
    EXPECT_FALSE(connection.IsOpen());
    setenv("PGPASSFILE", strPassFile.c_str(), 1);
}

// A connection text with a password is refused before anything is sent, its password nowhere
// in the message; one that libpq cannot read is refused with what it expects.
TEST_F(PgConnection, APasswordInTheConnectionTextIsRefusedUnsent)
{
    for (const std::string& strConninfo :
         {m_server.Conninfo() + " password=s3cret", m_server.Uri() + "&password=s3cret",
          std::string("postgresql://bench:s3cret@localhost/factory")})
    {
        SCOPED_TRACE(strConninfo);
        CPgConnection connection(strConninfo);
        std::string strError;
        EXPECT_FALSE(connection.Connect(strError));
        EXPECT_EQ(strError.find("s3cret"), std::string::npos) << strError;
        EXPECT_NE(strError.find("PGPASSFILE"), std::string::npos) << strError;
        EXPECT_EQ(connection.GetName().find("s3cret"), std::string::npos);
    }
    std::string strError;
    EXPECT_FALSE(CPgConnection::Check("host=db 'open", strError));
    EXPECT_NE(strError.find("key-value"), std::string::npos) << strError;
}

// The first use makes the tables; an entry inserted twice is stored once, as it came; a second
// table on the same server finds them made.
TEST_F(PgConnection, TheTablesAreMadeOnFirstUseAndAnEntryIsStoredOnce)
{
    CPgConnection connection(m_server.Conninfo());
    CPgUnitTable table(connection);
    std::string strError;
    ASSERT_TRUE(table.Open(strError)) << strError;
    EXPECT_EQ(Count(m_server, "SELECT version FROM tarvold_schema"), "1");

    const std::vector<SUnitEntry> entries = {MakeEntry(1), MakeEntry(2)};
    unsigned nNew = 0;
    ASSERT_TRUE(table.Insert(entries, nNew, strError)) << strError;
    EXPECT_EQ(nNew, 2u);
    ASSERT_TRUE(table.Insert({entries[1], MakeEntry(3)}, nNew, strError)) << strError;
    EXPECT_EQ(nNew, 1u);
    EXPECT_EQ(Count(m_server, "SELECT count(*) FROM units"), "3");
    EXPECT_EQ(Count(m_server, "SELECT device_reply FROM units WHERE seq = 2"),
              entries[1].strDeviceReply);
    EXPECT_EQ(Count(m_server, "SELECT receiver_port || receiver_rate || passed FROM units "
                              "WHERE seq = 1"),
              "C115200true");
    EXPECT_EQ(Count(m_server, "SELECT port FROM units WHERE seq = 1"), "COM3");

    CPgConnection other(m_server.Conninfo());
    CPgUnitTable second(other);
    EXPECT_TRUE(second.Open(strError)) << strError;
    EXPECT_EQ(Count(m_server, "SELECT count(*) FROM tarvold_schema"), "1");
}

// A table that the server's administrator made beforehand, from the tool's own statement, and
// on which the bench may only insert and read: taken as it is, its form's version added.
TEST_F(PgConnection, ATableMadeBeforehandByTheAdministratorIsTaken)
{
    std::string strIgnored;
    std::string strError;
    ASSERT_TRUE(m_server.AdminQuery(CPgUnitTable::CreateSql(), strIgnored, strError)) << strError;
    ASSERT_TRUE(m_server.AdminQuery("GRANT SELECT, INSERT ON units TO bench", strIgnored, strError))
        << strError;
    CPgConnection connection(m_server.Conninfo());
    CPgUnitTable table(connection);
    ASSERT_TRUE(table.Open(strError)) << strError;
    unsigned nNew = 0;
    ASSERT_TRUE(table.Insert({MakeEntry(1)}, nNew, strError)) << strError;
    EXPECT_EQ(nNew, 1u);
    EXPECT_EQ(Count(m_server, "SELECT version FROM tarvold_schema"), "1");
    EXPECT_EQ(Count(m_server, "SELECT tableowner FROM pg_tables WHERE tablename = 'units'"),
              "tarvold_admin");
}

// A server whose record is of a newer form is refused, and nothing is written to it.
TEST_F(PgConnection, ANewerFormOnTheServerIsRefusedAndLeftAlone)
{
    {
        CPgConnection connection(m_server.Conninfo());
        CPgUnitTable table(connection);
        std::string strError;
        ASSERT_TRUE(table.Open(strError)) << strError;
    }
    std::string strIgnored;
    std::string strError;
    ASSERT_TRUE(m_server.AdminQuery("UPDATE tarvold_schema SET version = 2", strIgnored, strError))
        << strError;
    CPgConnection connection(m_server.Conninfo());
    CPgUnitTable table(connection);
    EXPECT_FALSE(table.Open(strError));
    EXPECT_NE(strError.find("newer"), std::string::npos) << strError;
    EXPECT_NE(strError.find("update the tool"), std::string::npos) << strError;
    EXPECT_EQ(Count(m_server, "SELECT version FROM tarvold_schema"), "2");
    EXPECT_EQ(Count(m_server, "SELECT count(*) FROM units"), "0");
}

// Another session holds the table: the insert waits no longer than its statement's time-out,
// on the server's side, and the entry is not stored; once the lock is gone it goes in.
TEST_F(PgConnection, AStatementHeldByALockEndsAtItsTimeOut)
{
    CPgConnection connection(m_server.Conninfo(), SPgDeadlines{5s, 300ms, 5s});
    CPgUnitTable table(connection);
    std::string strError;
    ASSERT_TRUE(table.Open(strError)) << strError;
    PGconn* pHolder = m_server.AdminSession();
    ASSERT_NE(pHolder, nullptr);
    PQclear(PQexec(pHolder, "BEGIN"));
    PGresult* pLocked = PQexec(pHolder, "LOCK TABLE units IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PQresultStatus(pLocked), PGRES_COMMAND_OK) << PQresultErrorMessage(pLocked);
    PQclear(pLocked);

    unsigned nNew = 0;
    EXPECT_FALSE(table.Insert({MakeEntry(1)}, nNew, strError));
    EXPECT_NE(strError.find("statement timeout"), std::string::npos) << strError;
    EXPECT_EQ(nNew, 0u);

    PQclear(PQexec(pHolder, "ROLLBACK"));
    PQfinish(pHolder);
    ASSERT_TRUE(table.Insert({MakeEntry(1)}, nNew, strError)) << strError;
    EXPECT_EQ(nNew, 1u);
}

// A server that no longer answers at all (stopped where it stands, as a network gone): the
// client gives up at its own deadline, for a statement and for a connection, and connects
// again once the server answers.
TEST_F(PgConnection, AServerThatNoLongerAnswersIsGivenUpAtTheDeadline)
{
    CPgConnection connection(m_server.Conninfo(), SPgDeadlines{500ms, 200ms, 300ms});
    std::string strError;
    ASSERT_TRUE(connection.Connect(strError)) << strError;
    m_server.Freeze();
    EXPECT_FALSE(connection.Exec("sleep", "SELECT 1", {}, nullptr, strError));
    EXPECT_NE(strError.find("no answer within 500 ms"), std::string::npos) << strError;
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(connection.Connect(strError));
    EXPECT_NE(strError.find("no connection within 500 ms"), std::string::npos) << strError;
    m_server.Thaw();
    EXPECT_TRUE(connection.Connect(strError)) << strError;
    EXPECT_TRUE(connection.Exec("sleep", "SELECT 1", {}, nullptr, strError)) << strError;
}

// A cut-off set from another thread ends a wait before its own deadline.
TEST_F(PgConnection, ACutOffEndsAWaitBeforeItsDeadline)
{
    CPgConnection connection(m_server.Conninfo(), SPgDeadlines{60s, 60s, 60s});
    std::string strError;
    ASSERT_TRUE(connection.Connect(strError)) << strError;
    connection.SetCutoff(std::chrono::steady_clock::now() + 200ms);
    EXPECT_FALSE(connection.Exec("sleep", "SELECT pg_sleep(30)", {}, nullptr, strError));
    EXPECT_NE(strError.find("cut short"), std::string::npos) << strError;
}

// The server stopped and started again: the call in between fails, the next connects anew.
TEST_F(PgConnection, AServerRestartedIsReachedAgain)
{
    CPgConnection connection(m_server.Conninfo());
    std::string strError;
    ASSERT_TRUE(connection.Connect(strError)) << strError;
    ASSERT_TRUE(m_server.Stop());
    EXPECT_FALSE(connection.Exec("one", "SELECT 1", {}, nullptr, strError));
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_FALSE(connection.Connect(strError));
    ASSERT_TRUE(m_server.Start()) << m_server.Problem();
    EXPECT_TRUE(connection.Connect(strError)) << strError;
    EXPECT_TRUE(connection.Exec("one", "SELECT 1", {}, nullptr, strError)) << strError;
}
} // namespace
