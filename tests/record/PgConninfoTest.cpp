// The texts that name a PostgreSQL server on --log: which are taken as one, which carry a
// password (refused), and how each is shown with its password masked.
#include "PgConninfo.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct SConninfoCase
{
    const char* pszText;
    bool bServer;         // taken for a PostgreSQL server
    bool bPassword;       // holds a password
    const char* pszShown; // as it may be printed
};

const SConninfoCase kCases[] = {
    {"postgresql://db.example/factory?sslmode=verify-full", true, false,
     "postgresql://db.example/factory?sslmode=verify-full"},
    {"POSTGRES://bench@db.example:5433/factory", true, false,
     "POSTGRES://bench@db.example:5433/factory"},
    {"postgresql://bench:s3cret@db.example/factory", true, true,
     "postgresql://bench:*****@db.example/factory"},
    // An '@' in the password, encoded or not: the last '@' before the host ends it.
    {"postgresql://bench:s3@cret@db.example/factory", true, true,
     "postgresql://bench:*****@db.example/factory"},
    {"postgresql://bench:@db.example/factory", true, true,
     "postgresql://bench:*****@db.example/factory"},
    {"postgresql://db.example/factory?user=bench&password=s3cret&sslmode=require", true, true,
     "postgresql://db.example/factory?user=bench&password=*****&sslmode=require"},
    {"postgresql://db.example/factory?PASSWORD=s3cret", true, true,
     "postgresql://db.example/factory?PASSWORD=*****"},
    {"postgresql:///factory?host=/run/postgresql", true, false,
     "postgresql:///factory?host=/run/postgresql"},
    {"host=db.example dbname=factory sslmode=verify-full", true, false,
     "host=db.example dbname=factory sslmode=verify-full"},
    {"dbname=factory", true, false, "dbname=factory"},
    {"service=factory", true, false, "service=factory"},
    {"host=db.example password=s3cret dbname=factory", true, true,
     "host=db.example password=***** dbname=factory"},
    {"host=db.example password = 's3 cr\\'et' dbname=factory", true, true,
     "host=db.example password = ***** dbname=factory"},
    {"host = db.example Password=x", true, true, "host = db.example Password=*****"},
    // Not a server: the files of lines, and what is neither form.
    {"record.jsonl", false, false, "record.jsonl"},
    {"C:\\records\\bench.db", false, false, "C:\\records\\bench.db"},
    {"port=5432", false, false, "port=5432"},
    {"user=bench", false, false, "user=bench"},
    // Of no form that tells where a password would stand: nothing of it is shown.
    {"host=db 'password", false, true, "*****"},
};

TEST(PgConninfo, EachFormIsToldApartAndItsPasswordFoundAndMasked)
{
    for (const SConninfoCase& test : kCases)
    {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(IsPgConninfo(test.pszText), test.bServer);
        EXPECT_EQ(HasPgPassword(test.pszText), test.bPassword);
        EXPECT_EQ(MaskPgPassword(test.pszText), test.pszShown);
    }
}

TEST(PgConninfo, TheRefusalNamesTheWaysAndNeverThePassword)
{
    const std::string strText =
        PgPasswordRefusal("postgresql://bench:s3cret@db.example/factory?password=0th3r");
    EXPECT_EQ(strText.find("s3cret"), std::string::npos) << strText;
    EXPECT_EQ(strText.find("0th3r"), std::string::npos) << strText;
    for (const char* pszWay : {"PGPASSFILE", ".pgpass", "PGPASSWORD", "PGSERVICE", "certificate"})
    {
        EXPECT_NE(strText.find(pszWay), std::string::npos) << pszWay << " in: " << strText;
    }
}
} // namespace
