// The connection text of the shared PostgreSQL server read without PostgreSQL's client (the ODBC
// route of Windows benches), and the texts that route hands its driver.
#include "PgSettings.h"
#include "PgOdbcText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using TSettings = std::vector<std::pair<std::string, std::string>>;

struct SReadCase
{
    const char* pszText;
    TSettings settings;
};

class PgSettingsRead : public testing::TestWithParam<SReadCase>
{
};

TEST_P(PgSettingsRead, GivesTheSettingsInTheirOrder)
{
    CPgSettings settings;
    std::string strError;
    ASSERT_TRUE(settings.Parse(GetParam().pszText, strError)) << strError;
    EXPECT_EQ(settings.GetSettings(), GetParam().settings);
}

INSTANTIATE_TEST_SUITE_P(
    BothForms, PgSettingsRead,
    testing::Values(
        SReadCase{"postgresql://bench@db.example/factory?sslmode=verify-full",
                  {{"user", "bench"},
                   {"host", "db.example"},
                   {"dbname", "factory"},
                   {"sslmode", "verify-full"}}},
        SReadCase{"postgres://db.example:6543", {{"host", "db.example"}, {"port", "6543"}}},
        // Escapes in every part; a socket folder as the host.
        SReadCase{"postgresql://line%203@%2Frun%2Fpg/rec%2Ford?application_name=bench%26a",
                  {{"user", "line 3"},
                   {"host", "/run/pg"},
                   {"dbname", "rec/ord"},
                   {"application_name", "bench&a"}}},
        SReadCase{"postgresql://[::1]:5433,db2.example/r",
                  {{"host", "::1,db2.example"}, {"port", "5433,"}, {"dbname", "r"}}},
        SReadCase{"postgresql:///factory?host=/tmp&ssl=true",
                  {{"dbname", "factory"}, {"host", "/tmp"}, {"sslmode", "require"}}},
        SReadCase{"postgresql://", {}},
        SReadCase{"host=db.example  dbname = factory sslmode=verify-full",
                  {{"host", "db.example"}, {"dbname", "factory"}, {"sslmode", "verify-full"}}},
        SReadCase{R"(application_name='line 3\'s bench' sslrootcert=C:\\ca\\root.crt)",
                  {{"application_name", "line 3's bench"}, {"sslrootcert", R"(C:\ca\root.crt)"}}},
        SReadCase{"dbname=''", {{"dbname", ""}}},
        // The last one counts.
        SReadCase{"host=a host=b", {{"host", "b"}}}));

struct SRefusalCase
{
    const char* pszText;
    const char* pszWords; // what the error names
};

class PgSettingsRefusal : public testing::TestWithParam<SRefusalCase>
{
};

TEST_P(PgSettingsRefusal, SaysWhatIsWrong)
{
    CPgSettings settings;
    std::string strError;
    EXPECT_FALSE(settings.Parse(GetParam().pszText, strError));
    EXPECT_NE(strError.find(GetParam().pszWords), std::string::npos) << strError;
    EXPECT_TRUE(settings.GetSettings().empty());
}

INSTANTIATE_TEST_SUITE_P(BrokenTexts, PgSettingsRefusal,
                         testing::Values(SRefusalCase{"postgresql://db/x?sslmod=require",
                                                      "\"sslmod\" is not a setting"},
                                         SRefusalCase{"postgresql://db/x%2", "broken %-escape"},
                                         SRefusalCase{"postgresql://db/x%00", "NUL"},
                                         SRefusalCase{"postgresql://db:54x2/x", "not a number"},
                                         SRefusalCase{"postgresql://[::1/x", "closing ]"},
                                         SRefusalCase{"postgresql://db/x?sslmode", "has no =value"},
                                         SRefusalCase{"host=db dbname", "has no = after it"},
                                         SRefusalCase{"host='db", "no closing '"},
                                         SRefusalCase{"db.example", "has no = after it"}));

TEST(PgSettings, ShowsNoPassword)
{
    for (const char* pszText :
         {"postgresql://bench:s3cret@db/factory", "host=db password='s3cret' sslpassword=s3cret"})
    {
        CPgSettings settings;
        std::string strError;
        ASSERT_TRUE(settings.Parse(pszText, strError)) << strError;
        EXPECT_TRUE(settings.HasPassword());
        EXPECT_EQ(settings.Shown().find("s3cret"), std::string::npos) << settings.Shown();
        EXPECT_NE(settings.Shown().find("password=********"), std::string::npos);
    }
}

TEST(PgSettings, ShownTextReadsBackTheSame)
{
    CPgSettings settings;
    std::string strError;
    ASSERT_TRUE(
        settings.Parse("postgresql://line%203@db/f?application_name=it%27s%20%5Cx", strError));
    CPgSettings again;
    ASSERT_TRUE(again.Parse(settings.Shown(), strError)) << settings.Shown() << ": " << strError;
    EXPECT_EQ(again.GetSettings(), settings.GetSettings());
}

TEST(OdbcConnectionString, NamesTheDriverAndHandsTheRestToItsClient)
{
    CPgSettings settings;
    std::string strError;
    ASSERT_TRUE(settings.Parse("postgresql://bench@db.example:5433/factory?sslmode=verify-full"
                               "&sslrootcert=C:%5Cca%5Croot%20ca.crt&application_name=a;b",
                               strError));
    EXPECT_EQ(OdbcConnectionString(settings, "PostgreSQL Unicode(x64)",
                                   std::chrono::milliseconds(2500),
                                   std::chrono::milliseconds(9000)),
              "Driver={PostgreSQL Unicode(x64)};UID=bench;Server=db.example;Port=5433;"
              "Database=factory;SSLMode=verify-full;pqopt={sslrootcert='C:\\\\ca\\\\root ca.crt' "
              "application_name=a;b connect_timeout=3 tcp_user_timeout=9000 keepalives_idle=3 "
              "keepalives_interval=3 keepalives_count=3};");
}

TEST(OdbcConnectionString, KeepsTheBenchsOwnTimeOutsAndBracesInValues)
{
    CPgSettings settings;
    std::string strError;
    ASSERT_TRUE(settings.Parse("host=db dbname=x}y connect_timeout=20 tcp_user_timeout=1 "
                               "keepalives_idle=7",
                               strError));
    EXPECT_EQ(OdbcConnectionString(settings, "PG", std::chrono::milliseconds(1000),
                                   std::chrono::milliseconds(1000)),
              "Driver=PG;Server=db;Database={x}}y};pqopt={connect_timeout=20 tcp_user_timeout=1 "
              "keepalives_idle=7};");
}

struct SStatementCase
{
    const char* pszSql;
    const char* pszOdbc;
    std::vector<std::size_t> order;
};

class OdbcStatement : public testing::TestWithParam<SStatementCase>
{
};

TEST_P(OdbcStatement, PutsOneMarkerPerPlace)
{
    std::string strOdbc;
    std::vector<std::size_t> order;
    std::string strError;
    ASSERT_TRUE(OdbcStatementText(GetParam().pszSql, strOdbc, order, strError)) << strError;
    EXPECT_EQ(strOdbc, GetParam().pszOdbc);
    EXPECT_EQ(order, GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, OdbcStatement,
    testing::Values(
        SStatementCase{"INSERT INTO units (a, b) VALUES ($1, $2) ON CONFLICT (a) DO NOTHING",
                       "INSERT INTO units (a, b) VALUES (?, ?) ON CONFLICT (a) DO NOTHING",
                       {1, 2}},
        SStatementCase{"SELECT $2, $1, $2, $10", "SELECT ?, ?, ?, ?", {2, 1, 2, 10}},
        // Text, identifiers and comments are not places; nor is a $ inside a name.
        SStatementCase{"SELECT '$1 it''s', \"c$1\"\"\", a$1 -- $3\n FROM t WHERE x = $1",
                       "SELECT '$1 it''s', \"c$1\"\"\", a$1 -- $3\n FROM t WHERE x = ?",
                       {1}},
        SStatementCase{"SELECT 1", "SELECT 1", {}}));

TEST(OdbcStatement, RefusesAPlaceZero)
{
    std::string strOdbc;
    std::vector<std::size_t> order;
    std::string strError;
    EXPECT_FALSE(OdbcStatementText("SELECT $0", strOdbc, order, strError));
    EXPECT_NE(strError.find("$0"), std::string::npos);
}
} // namespace
