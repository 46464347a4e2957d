// The shared server's record read back, against a server of the test's own: every field as the
// bench kept it, page after page without a gap or a double where ends are equal, the filter
// applied, and the refusals (a password given, a database with no record of this tool).
#include "PgSource.h"
#include "EntryText.h"
#include "PgServer.h"
#include "PgUnitTable.h"
#include "RecordSourceFactory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace std::chrono_literals;

const std::chrono::system_clock::time_point kMidnight =
    std::chrono::sys_days{std::chrono::year{2027} / 1 / 4};

SUnitEntry MakeEntry(unsigned nSeq, std::chrono::system_clock::time_point end,
                     const std::string& strStation, const std::string& strPort)
{
    SUnitEntry entry;
    entry.strRecordId = "00000000-0000-4000-8000-" + std::to_string(100000000000ull + nSeq);
    entry.nSeq = nSeq;
    entry.strStation = strStation;
    entry.start = end - 31s - 250ms;
    entry.end = end;
    entry.strPort = strPort;
    entry.strDevice = "/dev/ttyUSB" + std::to_string(nSeq % 4);
    entry.nUnit = nSeq;
    entry.strReceiverInfo = "RX,QM300,1.2,SN4711";
    entry.cReceiverPort = 'B';
    entry.nReceiverRate = 115200;
    entry.strModel = "QM300";
    entry.strVersionBefore = "1.5.0";
    entry.strVersionAfter = nSeq % 3 == 0 ? "" : "1.6.0";
    entry.nResult = nSeq % 3 == 0 ? 9 : 0;
    entry.strResult = nSeq % 3 == 0 ? "another unit answered in its place" : "updated";
    entry.bPassed = nSeq % 3 != 0;
    entry.nBytesSent = 4096 + nSeq;
    entry.dDurationSeconds = 31.25;
    entry.strImageSha256 = std::string(64, 'c');
    entry.strToolVersion = "3.1.0";
    entry.strUsbPath = "1-2.3";
    entry.strAdapterSerial = "FT" + std::to_string(nSeq);
    entry.strDeviceReply = "VER 1.6.0'; DROP TABLE units; --\\\r\nSN=\"A" + std::to_string(nSeq);
    entry.strOperator = "Ilse Marn";
    entry.strWorkOrder = "WO-2027-004";
    return entry;
}

class PgSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_server.Problem(), "");
        // Three benches' entries, with ends that tie, so that a page may end inside a tie.
        for (unsigned n = 1; n <= 9; ++n)
        {
            m_entries.push_back(MakeEntry(n, kMidnight + std::chrono::hours(n / 2),
                                          n % 2 == 0 ? "hall-1" : "hall-2",
                                          "COM" + std::to_string(3 + n % 2)));
        }
        CPgConnection connection(m_server.Conninfo());
        CPgUnitTable table(connection);
        std::string strError;
        ASSERT_TRUE(table.Open(strError)) << strError;
        unsigned nNew = 0;
        ASSERT_TRUE(table.Insert(m_entries, nNew, strError)) << strError;
        ASSERT_EQ(nNew, m_entries.size());
    }

    std::vector<SUnitEntry> Read(const SRecordFilter& filter, unsigned nPageRows)
    {
        CPgSource source(m_server.Conninfo(), {}, nPageRows);
        std::string strError;
        EXPECT_TRUE(source.Open(strError)) << strError;
        std::vector<SUnitEntry> read;
        EXPECT_TRUE(source.ForEach(
            filter, [&](const SUnitEntry& entry) { read.push_back(entry); }, strError))
            << strError;
        return read;
    }

    CPgServer m_server;
    std::vector<SUnitEntry> m_entries; // in the order of their ends, ties by record_id
};

// Every field comes back as the bench kept it, whatever the page's size: in the order of the
// ends, each entry once, also where a page ends between two entries that ended together.
TEST_F(PgSource, EveryEntryComesBackWholeOnceInTheOrderOfItsEnd)
{
    for (const unsigned nPageRows : {1u, 2u, 4u, 9u, 100u})
    {
        SCOPED_TRACE(nPageRows);
        const std::vector<SUnitEntry> read = Read({}, nPageRows);
        ASSERT_EQ(read.size(), m_entries.size());
        for (std::size_t n = 0; n < read.size(); ++n)
        {
            EXPECT_EQ(EntryJsonLine(read[n]), EntryJsonLine(m_entries[n]));
        }
    }
}

TEST_F(PgSource, TheFilterIsAppliedByTheServer)
{
    struct SCase
    {
        const char* pName;
        SRecordFilter filter;
        std::vector<unsigned> seqs;
    };
    const std::vector<SCase> cases = {
        {"since", {kMidnight + 3h, std::nullopt, "", ""}, {6, 7, 8, 9}},
        {"until", {std::nullopt, kMidnight + 1h, "", ""}, {1}},
        {"both", {kMidnight + 1h, kMidnight + 2h, "", ""}, {2, 3}},
        {"station", {std::nullopt, std::nullopt, "hall-1", ""}, {2, 4, 6, 8}},
        {"port in any case", {std::nullopt, std::nullopt, "", "com4"}, {1, 3, 5, 7, 9}},
        {"station and port", {std::nullopt, std::nullopt, "hall-1", "COM4"}, {}},
        {"a station's name that is SQL", {std::nullopt, std::nullopt, "x' OR '1'='1", ""}, {}},
    };
    for (const SCase& c : cases)
    {
        std::vector<unsigned> seqs;
        for (const SUnitEntry& entry : Read(c.filter, 2))
        {
            seqs.push_back(entry.nSeq);
        }
        EXPECT_EQ(seqs, c.seqs) << c.pName;
    }
}

// --records takes the server as --log names it; a password given there is refused unsent and
// never repeated, and a database that holds no record of this tool says so.
TEST_F(PgSource, TheFactoryTakesTheServerAndRefusesWhatItMust)
{
    std::string strError;
    const std::unique_ptr<cRecordSource> pSource = MakeRecordSource(m_server.Uri(), strError);
    ASSERT_NE(pSource, nullptr) << strError;
    unsigned nRead = 0;
    EXPECT_TRUE(pSource->ForEach(
        {}, [&](const SUnitEntry&) { ++nRead; }, strError))
        << strError;
    EXPECT_EQ(nRead, m_entries.size());

    strError.clear();
    EXPECT_EQ(MakeRecordSource(m_server.Conninfo() + " password=s3cret", strError), nullptr);
    EXPECT_EQ(strError.find("s3cret"), std::string::npos) << strError;
    EXPECT_NE(strError.find("PGPASSFILE"), std::string::npos) << strError;

    std::string strIgnored;
    ASSERT_TRUE(m_server.AdminQuery("DROP TABLE units", strIgnored, strError)) << strError;
    EXPECT_EQ(MakeRecordSource(m_server.Conninfo(), strError), nullptr);
    EXPECT_NE(strError.find("no record of this tool"), std::string::npos) << strError;
}
} // namespace
