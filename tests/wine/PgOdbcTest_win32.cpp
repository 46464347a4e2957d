// The ODBC route to the shared PostgreSQL server, under wine against a real server that
// pg_odbc_under_wine.sh starts: wine's odbc32 hands the calls to the build machine's ODBC driver
// manager, and the PostgreSQL ODBC driver answers there, as it does on a Windows bench.
//
// The environment names the server: TARVOLD_TEST_PG (the database factory as the role bench,
// no password: it comes from the password file that PGPASSFILE names), TARVOLD_TEST_PG_ADMIN
// (the same as the superuser, for what the test does beside the code), TARVOLD_TEST_PG_CLOSED (a
// server that nobody listens at), and TARVOLD_ODBC_DRIVER the driver.
#include "PgOdbcConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
using namespace std::chrono_literals;

std::string Env(const char* pszName)
{
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr ? std::string(pszValue) : std::string();
}

class PgOdbc : public testing::Test
{
protected:
    void SetUp() override
    {
        m_strBench = Env("TARVOLD_TEST_PG");
        m_strAdmin = Env("TARVOLD_TEST_PG_ADMIN");
        ASSERT_FALSE(m_strBench.empty()) << "run by pg_odbc_under_wine.sh, which starts a server";
        // A table of this test's own, made anew.
        m_strTable =
            std::string("units_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        CPgOdbcConnection admin(m_strAdmin, CPgOdbcConnection::DefaultDriver());
        std::string strError;
        ASSERT_TRUE(admin.Connect(strError)) << strError;
        ASSERT_TRUE(admin.Command(("DROP TABLE IF EXISTS " + m_strTable).c_str(), strError))
            << strError;
        ASSERT_TRUE(admin.Command(("CREATE TABLE " + m_strTable +
                                   " (record_id uuid PRIMARY KEY, seq bigint NOT NULL, "
                                   "finished timestamptz, passed boolean, device_reply text)")
                                      .c_str(),
                                  strError))
            << strError;
        ASSERT_TRUE(admin.Command(("GRANT ALL ON " + m_strTable + " TO bench").c_str(), strError))
            << strError;
    }

    std::string InsertSql() const
    {
        return "INSERT INTO " + m_strTable +
               " (record_id, seq, finished, passed, device_reply) VALUES ($1, $2, $3, $4, $5) "
               "ON CONFLICT (record_id) DO NOTHING";
    }

    // The number of rows of the table, as the superuser counts them.
    std::string Count()
    {
        CPgOdbcConnection admin(m_strAdmin, CPgOdbcConnection::DefaultDriver());
        std::string strError;
        SPgRows rows;
        if (!admin.Connect(strError) ||
            !admin.Exec("count", ("SELECT count(*) FROM " + m_strTable).c_str(), {}, &rows,
                        strError) ||
            rows.rows.size() != 1 || !rows.rows[0][0])
        {
            ADD_FAILURE() << strError;
            return "?";
        }
        return *rows.rows[0][0];
    }

    std::string m_strBench;
    std::string m_strAdmin;
    std::string m_strTable;
};

TEST_F(PgOdbc, StoresAnEntryOnceHoweverOftenItComes)
{
    CPgOdbcConnection link(m_strBench, CPgOdbcConnection::DefaultDriver());
    std::string strError;
    ASSERT_TRUE(link.Connect(strError)) << strError;
    const TPgParams entry = {"7c9e6679-7425-40de-944b-e07fc1f90ae7", "41",
                             "2027-01-04T17:00:00.250Z", "true", "device-version=1.6.2"};
    // The first time, a crash between the insert and its mark, a second forwarder.
    const unsigned long long expected[] = {1, 0, 0};
    for (const unsigned long long nNew : expected)
    {
        SPgRows rows;
        ASSERT_TRUE(link.Exec("insert", InsertSql().c_str(), entry, &rows, strError)) << strError;
        EXPECT_EQ(rows.nAffected, nNew);
    }
    CPgOdbcConnection other(m_strBench, CPgOdbcConnection::DefaultDriver());
    ASSERT_TRUE(other.Connect(strError)) << strError;
    SPgRows rows;
    ASSERT_TRUE(other.Exec("insert", InsertSql().c_str(), entry, &rows, strError)) << strError;
    EXPECT_EQ(rows.nAffected, 0u);
    EXPECT_EQ(Count(), "1");
}

TEST_F(PgOdbc, ValuesComeBackAsTheyWentWhateverTheyHold)
{
    CPgOdbcConnection link(m_strBench, CPgOdbcConnection::DefaultDriver());
    std::string strError;
    ASSERT_TRUE(link.Connect(strError)) << strError;
    // A device's reply is text from outside: quotes, a statement of its own, escapes, text
    // beyond ASCII, a long one.
    const std::string replies[] = {
        "it's \"1.6.2\"; ok",    "'); DROP TABLE units; --",     R"(back\slash \x00 $1 ?)",
        "Ölpumpe Nord – 试验 ✓", std::string(3000, 'x') + "end",
    };
    unsigned nSeq = 0;
    for (const std::string& strReply : replies)
    {
        const std::string strId = "00000000-0000-4000-8000-00000000000" + std::to_string(++nSeq);
        SPgRows rows;
        ASSERT_TRUE(link.Exec("insert", InsertSql().c_str(),
                              {strId, std::to_string(nSeq), std::nullopt, "false", strReply}, &rows,
                              strError))
            << strError;
        ASSERT_TRUE(link.Exec(
            "read",
            ("SELECT device_reply, finished, seq FROM " + m_strTable + " WHERE record_id = $1")
                .c_str(),
            {strId}, &rows, strError))
            << strError;
        ASSERT_EQ(rows.rows.size(), 1u);
        ASSERT_EQ(rows.rows[0].size(), 3u);
        EXPECT_EQ(rows.rows[0][0], strReply);
        EXPECT_EQ(rows.rows[0][1], std::nullopt);
        EXPECT_EQ(rows.rows[0][2], std::to_string(nSeq));
    }
    EXPECT_EQ(Count(), std::to_string(std::size(replies)));
}

TEST_F(PgOdbc, ATransactionKeepsAllOrNothing)
{
    CPgOdbcConnection link(m_strBench, CPgOdbcConnection::DefaultDriver());
    std::string strError;
    ASSERT_TRUE(link.Connect(strError)) << strError;
    ASSERT_TRUE(link.Command("BEGIN", strError)) << strError;
    ASSERT_TRUE(link.Exec("insert", InsertSql().c_str(),
                          {"11111111-1111-4111-8111-111111111111", "1", std::nullopt, "true", "a"},
                          nullptr, strError))
        << strError;
    ASSERT_TRUE(link.Command("ROLLBACK", strError)) << strError;
    EXPECT_EQ(Count(), "0");
    ASSERT_TRUE(link.Command("BEGIN", strError)) << strError;
    ASSERT_TRUE(link.Exec("insert", InsertSql().c_str(),
                          {"11111111-1111-4111-8111-111111111111", "1", std::nullopt, "true", "a"},
                          nullptr, strError))
        << strError;
    ASSERT_TRUE(link.Command("COMMIT", strError)) << strError;
    EXPECT_EQ(Count(), "1");
}

TEST_F(PgOdbc, AStatementHeldByALockEndsAtItsDeadline)
{
    CPgOdbcConnection admin(m_strAdmin, CPgOdbcConnection::DefaultDriver());
    std::string strError;
    ASSERT_TRUE(admin.Connect(strError)) << strError;
    ASSERT_TRUE(admin.Command("BEGIN", strError)) << strError;
    ASSERT_TRUE(
        admin.Command(("LOCK TABLE " + m_strTable + " IN ACCESS EXCLUSIVE MODE").c_str(), strError))
        << strError;

    SPgDeadlines deadlines;
    deadlines.statement = 1500ms;
    CPgOdbcConnection link(m_strBench, CPgOdbcConnection::DefaultDriver(), deadlines);
    ASSERT_TRUE(link.Connect(strError)) << strError;
    const TPgParams entry = {"22222222-2222-4222-8222-222222222222", "2", std::nullopt, "true",
                             "b"};
    EXPECT_FALSE(link.Exec("insert", InsertSql().c_str(), entry, nullptr, strError));
    EXPECT_NE(strError.find("did not answer within 1500 ms"), std::string::npos) << strError;
    EXPECT_FALSE(link.IsOpen());

    // Once the lock is gone, the link connects again and the entry goes in.
    ASSERT_TRUE(admin.Command("ROLLBACK", strError)) << strError;
    ASSERT_TRUE(link.Connect(strError)) << strError;
    SPgRows rows;
    ASSERT_TRUE(link.Exec("insert", InsertSql().c_str(), entry, &rows, strError)) << strError;
    EXPECT_EQ(rows.nAffected, 1u);
}

TEST_F(PgOdbc, AStopCutsOffAStatementThatRuns)
{
    SPgDeadlines deadlines;
    deadlines.statement = 60s;
    CPgOdbcConnection link(m_strBench, CPgOdbcConnection::DefaultDriver(), deadlines);
    std::string strError;
    ASSERT_TRUE(link.Connect(strError)) << strError;
    std::thread stopper([&] {
        std::this_thread::sleep_for(500ms);
        link.SetCutoff(std::chrono::steady_clock::now());
    });
    SPgRows rows;
    const bool bDone = link.Exec("sleep", "SELECT pg_sleep(50)", {}, &rows, strError);
    stopper.join();
    EXPECT_FALSE(bDone);
    EXPECT_FALSE(link.IsOpen());
    // And nothing more is begun after the cut-off.
    EXPECT_FALSE(link.Connect(strError));
    EXPECT_NE(strError.find("stopping"), std::string::npos) << strError;
}

TEST_F(PgOdbc, ASessionThatTheServerEndedIsClosedAndOpenedAgain)
{
    CPgOdbcConnection link(m_strBench, CPgOdbcConnection::DefaultDriver());
    std::string strError;
    ASSERT_TRUE(link.Connect(strError)) << strError;
    const TPgParams entry = {"33333333-3333-4333-8333-333333333333", "3", std::nullopt, "true",
                             "c"};
    ASSERT_TRUE(link.Exec("insert", InsertSql().c_str(), entry, nullptr, strError)) << strError;

    // The server ends the bench's session, as a restart of the server or a network gone would.
    CPgOdbcConnection admin(m_strAdmin, CPgOdbcConnection::DefaultDriver());
    ASSERT_TRUE(admin.Connect(strError)) << strError;
    SPgRows ended;
    ASSERT_TRUE(admin.Exec("end",
                           "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                           "WHERE usename = $1",
                           {"bench"}, &ended, strError))
        << strError;
    ASSERT_EQ(ended.rows.size(), 1u);
    EXPECT_EQ(ended.rows[0][0], "1");

    EXPECT_FALSE(link.Exec("insert", InsertSql().c_str(), entry, nullptr, strError));
    EXPECT_FALSE(link.IsOpen()) << "a lost session must be closed, to be opened anew: " << strError;
    ASSERT_TRUE(link.Connect(strError)) << strError;
    SPgRows rows;
    ASSERT_TRUE(link.Exec("insert", InsertSql().c_str(), entry, &rows, strError)) << strError;
    EXPECT_EQ(rows.nAffected, 0u);
    EXPECT_EQ(Count(), "1");
}

TEST(PgOdbcConnect, RefusesATextWithAPasswordAndNamesTheWaysInstead)
{
    for (const char* pszText : {"postgresql://bench:s3cret@127.0.0.1/factory",
                                "host=127.0.0.1 dbname=factory password=s3cret"})
    {
        CPgOdbcConnection link(pszText, CPgOdbcConnection::DefaultDriver());
        std::string strError;
        EXPECT_FALSE(link.Connect(strError));
        EXPECT_EQ(strError.find("s3cret"), std::string::npos) << strError;
        EXPECT_NE(strError.find("pgpass.conf"), std::string::npos) << strError;
        EXPECT_EQ(link.GetName().find("s3cret"), std::string::npos) << link.GetName();
    }
}

TEST(PgOdbcConnect, SaysWhichServerCannotBeReachedAndWhatToCheck)
{
    const std::string strClosed = Env("TARVOLD_TEST_PG_CLOSED");
    ASSERT_FALSE(strClosed.empty());
    CPgOdbcConnection link(strClosed, CPgOdbcConnection::DefaultDriver());
    std::string strError;
    EXPECT_FALSE(link.Connect(strError));
    EXPECT_FALSE(link.IsOpen());
    EXPECT_NE(strError.find("host=127.0.0.1"), std::string::npos) << strError;
    EXPECT_NE(strError.find("check that the server runs"), std::string::npos) << strError;
}

TEST(PgOdbcConnect, AMissingDriverIsNamed)
{
    CPgOdbcConnection link(Env("TARVOLD_TEST_PG"), "No Such PostgreSQL Driver");
    std::string strError;
    EXPECT_FALSE(link.Connect(strError));
    EXPECT_NE(strError.find("install the PostgreSQL ODBC driver"), std::string::npos) << strError;
    EXPECT_NE(strError.find("No Such PostgreSQL Driver"), std::string::npos) << strError;
}
} // namespace
