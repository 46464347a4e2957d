#include "StationSettings.h"
#include "LabelledRecord.h"
#include "RecordSinkFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
SStationSettings OnePort(ERecordPlace place, const std::string& strTarget)
{
    SStationSettings settings;
    settings.comPorts = {3};
    settings.recordPlace = place;
    (place == ERecordPlace::Server ? settings.strServer : settings.strRecordFile) = strTarget;
    return settings;
}

struct SCheckCase
{
    const char* pszName;
    SStationSettings settings;
    std::string strProblem; // "" the station starts
};
} // namespace

TEST(StationSettings, ProblemsSayWhatToDo)
{
    SStationSettings noPorts = OnePort(ERecordPlace::File, "units.csv");
    noPorts.comPorts.clear();
    SStationSettings allPorts = noPorts;
    allPorts.bAllPorts = true;
    SStationSettings byPath = noPorts;
    byPath.devicePaths = {"/dev/ttyUSB0"};
    const std::vector<SCheckCase> cases = {
        {"no port ticked", noPorts,
         "Tick the ports that have a fixture: the station serves only those."},
        {"every port", allPorts, ""},
        {"a port by its path", byPath, ""},
        {"file without a name", OnePort(ERecordPlace::File, ""),
         "Name the record's file (.jsonl or .csv), or choose the default database."},
        {"file of no form", OnePort(ERecordPlace::File, "units.txt"),
         "The record units.txt: its form follows the name's extension, .jsonl or .csv."},
        {"csv", OnePort(ERecordPlace::File, "units.csv"), ""},
        {"jsonl in capitals", OnePort(ERecordPlace::File, "UNITS.JSONL"), ""},
        {"server without a URI", OnePort(ERecordPlace::Server, "db.example/bench"),
         "A server's record is named by a URI: postgresql://HOST/DATABASE."},
    };
    for (const SCheckCase& checkCase : cases)
    {
        EXPECT_EQ(CheckSettings(checkCase.settings), checkCase.strProblem) << checkCase.pszName;
    }
}

// A password is never shown nor kept: a URI that holds one is refused, without repeating it.
TEST(StationSettings, UriWithAPasswordIsRefusedWithoutIt)
{
    for (const char* pszUri :
         {"postgresql://ana:s3cret@db.example/bench", "postgres://ana:s3cret@db.example:5432/bench",
          "postgresql://db.example/bench?user=ana&password=s3cret"})
    {
        const std::string strProblem = CheckSettings(OnePort(ERecordPlace::Server, pszUri));
        EXPECT_TRUE(strProblem.starts_with("The URI holds a password"))
            << pszUri << ": " << strProblem;
        EXPECT_EQ(strProblem.find("s3cret"), std::string::npos) << strProblem;
    }
    // A user without a password is no password.
    const std::string strProblem =
        CheckSettings(OnePort(ERecordPlace::Server, "postgresql://ana@db.example/bench"));
    EXPECT_EQ(strProblem.find("password"), std::string::npos) << strProblem;
}

// The database and the server are checked as --log is: by whether the record can take them.
TEST(StationSettings, DatabaseAndServerAsTheRecordTakesThem)
{
    const SStationSettings database = OnePort(ERecordPlace::Database, "");
    EXPECT_EQ(RecordTarget(database), DefaultDatabasePath());
    EXPECT_TRUE(DefaultDatabasePath().ends_with("records.db")) << DefaultDatabasePath();
    const bool bDatabase = MakeRecordSink(DefaultDatabasePath()) != nullptr;
    EXPECT_EQ(CheckSettings(database).empty(), bDatabase) << CheckSettings(database);

    const SStationSettings server = OnePort(ERecordPlace::Server, "postgresql://db.example/bench");
    EXPECT_EQ(RecordTarget(server), "postgresql://db.example/bench");
    const bool bServer = MakeRecordSink(RecordTarget(server)) != nullptr;
    EXPECT_EQ(CheckSettings(server).empty(), bServer) << CheckSettings(server);
}

namespace
{
// Keeps what it is given.
class CKeptEntries : public cRecordSink
{
public:
    bool Open() override { return true; }
    std::string GetNote() const override { return "note"; }
    bool Write(SUnitEntry& entry) override
    {
        entries.push_back(entry);
        return true;
    }
    std::string GetError() const override { return {}; }
    bool HasFailed() const override { return false; }
    std::string GetName() const override { return "kept"; }
    std::string GetStation() const override { return "bench"; }
    std::vector<SUnitEntry> entries;
};
} // namespace

TEST(LabelledRecord, EveryEntryCarriesTheOperatorAndTheWorkOrder)
{
    auto pKept = std::make_unique<CKeptEntries>();
    CKeptEntries& kept = *pKept;
    CLabelledRecord record(std::move(pKept), SRecordLabels{"bench", "Ana Operator", "WO-77"});
    EXPECT_EQ(record.GetName(), "kept");
    EXPECT_EQ(record.GetNote(), "note");
    SUnitEntry first;
    first.nUnit = 1;
    SUnitEntry second;
    second.nUnit = 2;
    second.strOperator = "someone else";
    ASSERT_TRUE(record.Write(first));
    ASSERT_TRUE(record.Write(second));
    ASSERT_EQ(kept.entries.size(), 2U);
    for (const SUnitEntry& entry : kept.entries)
    {
        EXPECT_EQ(entry.strOperator, "Ana Operator");
        EXPECT_EQ(entry.strWorkOrder, "WO-77");
    }
    EXPECT_EQ(first.strOperator, "Ana Operator") << "the caller's entry is the one kept";
}
