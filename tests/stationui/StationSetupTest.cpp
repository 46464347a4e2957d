#include "StationCommandLine.h"
#include "StationSetupForm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
EStationParse Parse(std::vector<const char*> args, SStationOptions& options, std::string& strText)
{
    args.insert(args.begin(), "tarvold-station");
    return ParseStationOptions(static_cast<int>(args.size()), args.data(), options, strText);
}

TEST(StationOptions, StartsAtOnceWithPortsAndRecordElseOpensTheSetup)
{
    const struct
    {
        std::vector<const char*> args;
        EStationParse parse;
        bool bStartNow;
    } table[] = {
        {{}, EStationParse::Run, false},
        {{"-com", "3", "--log", "units.jsonl"}, EStationParse::Run, true},
        {{"-COM", "3", "-com", "4", "--log", "units.csv", "--reinstall"}, EStationParse::Run, true},
        {{"--all-ports", "--log", "units.jsonl"}, EStationParse::Run, true},
        {{"-com", "3"}, EStationParse::Run, true},             // into the bench's own database
        {{"--log", "units.jsonl"}, EStationParse::Run, false}, // the ports are ticked there
        {{"--station-name", "bench 4"}, EStationParse::Run, false},
        {{"--help"}, EStationParse::Done, false},
        {{"--version"}, EStationParse::Done, false},
        // What is wrong beside what the setup asks for is said at once.
        {{"--log", "units.txt"}, EStationParse::UsageError, false},
        {{"--bogus"}, EStationParse::UsageError, false},
        {{"-com", "0"}, EStationParse::UsageError, false},
        {{"-com", "3", "-com", "3"}, EStationParse::UsageError, false},
        {{"-com", "3", "--all-ports", "--log", "u.jsonl"}, EStationParse::UsageError, false},
        {{"--yes"}, EStationParse::UsageError, false},
        {{"--station"}, EStationParse::UsageError, false},
        {{"--operator"}, EStationParse::UsageError, false},
    };
    for (const auto& row : table)
    {
        SStationOptions options;
        std::string strText;
        std::string strArgs;
        for (const char* pszArg : row.args)
        {
            strArgs += std::string(" ") + pszArg;
        }
        EXPECT_EQ(Parse(row.args, options, strText), row.parse) << strArgs << ": " << strText;
        EXPECT_EQ(options.bStartNow, row.bStartNow) << strArgs;
        if (row.parse == EStationParse::UsageError)
        {
            EXPECT_FALSE(strText.empty()) << strArgs;
        }
    }
}

TEST(StationOptions, ValuesReachTheStationAndItsEntries)
{
    SStationOptions options;
    std::string strText;
    ASSERT_EQ(Parse({"-com", "3", "--port", "/dev/ttyUSB4", "--log", "units.csv", "--reinstall",
                     "--station-name", "bench 4", "--operator", "Ana Ruiz", "--work-order=WO-77"},
                    options, strText),
              EStationParse::Run)
        << strText;
    EXPECT_EQ(options.setup.comPorts, std::vector<int>{3});
    EXPECT_EQ(options.setup.devicePaths, std::vector<std::string>{"/dev/ttyUSB4"});
    EXPECT_TRUE(options.setup.bReinstall);
    EXPECT_EQ(options.strLog, "units.csv");
    EXPECT_EQ(options.labels.strStation, "bench 4");
    EXPECT_EQ(options.labels.strOperator, "Ana Ruiz");
    EXPECT_EQ(options.labels.strWorkOrder, "WO-77");
}

std::vector<SSetupPort> ThreePorts()
{
    std::vector<SSetupPort> ports(3);
    for (int i = 0; i < 3; ++i)
    {
        ports[static_cast<std::size_t>(i)].nCom = 7 + i;
        ports[static_cast<std::size_t>(i)].strName = "COM" + std::to_string(7 + i);
    }
    ports[2].nCom = 0;
    ports[2].strPath = "/dev/serial/by-path/usb-1-1.4";
    return ports;
}

TEST(StationSetupForm, ChecksAsTheCommandLineDoes)
{
    CStationSetupForm form(SStationOptions{}, "/var/lib/bench/units.jsonl");
    form.SetPorts(ThreePorts());
    EXPECT_EQ(form.Check(), "Tick the ports to serve (one per fixture), or serve every port.");
    form.Ports()[0].bTicked = true;
    EXPECT_EQ(form.Check(), "");
    EXPECT_EQ(form.RecordTarget(), "/var/lib/bench/units.jsonl");
    form.recordKind = ERecordKind::File;
    EXPECT_EQ(form.Check(),
              "Name the record's file: FILE.db (SQLite), FILE.jsonl (JSON lines) or FILE.csv.");
    form.strRecordFile = "units.txt";
    EXPECT_EQ(form.Check(),
              "The record units.txt: the record's form follows the name's extension, .jsonl, "
              ".csv, .db or .sqlite, or it is a PostgreSQL server (postgresql://HOST/DB, "
              "host=HOST dbname=DB).");
    for (const char* pszFile : {"units.CSV", "units.jsonl", "bench.db", "bench.SQLITE"})
    {
        form.strRecordFile = pszFile;
        EXPECT_EQ(form.Check(), "") << pszFile;
    }
    form.recordKind = ERecordKind::Server;
    EXPECT_EQ(form.Check(), "Give the server's URI: postgresql://user@host/database.");
    form.strRecordServer = "postgresql://bench@db/units?sslmode=verify-full";
    EXPECT_EQ(form.Check(), "");
    // A password typed into the setup is refused as on the command line, and never repeated.
    for (const char* pszServer :
         {"postgresql://bench:s3cret@db/units", "host=db dbname=units password=s3cret"})
    {
        form.strRecordServer = pszServer;
        const std::string strCheck = form.Check();
        EXPECT_NE(strCheck.find("PGPASSFILE"), std::string::npos) << strCheck;
        EXPECT_EQ(strCheck.find("s3cret"), std::string::npos) << strCheck;
    }
    form.recordKind = ERecordKind::Default;
    CStationSetupForm homeless(SStationOptions{}, "");
    homeless.bAllPorts = true;
    EXPECT_NE(homeless.Check().find("The bench's own database has no folder here"),
              std::string::npos)
        << homeless.Check();
}

TEST(StationSetupForm, TicksMakeTheStationsSetup)
{
    SStationOptions options;
    options.setup.bReinstall = true;
    options.strLog = "postgresql://bench@db/units";
    CStationSetupForm form(options, "default.jsonl");
    EXPECT_EQ(form.recordKind, ERecordKind::Server);
    EXPECT_EQ(form.strRecordServer, "postgresql://bench@db/units");
    form.SetPorts(ThreePorts());
    form.Ports()[1].bTicked = true;
    form.Ports()[2].bTicked = true;
    SStationSetup setup = form.StationSetup();
    EXPECT_EQ(setup.comPorts, std::vector<int>{8});
    EXPECT_EQ(setup.devicePaths, std::vector<std::string>{"/dev/serial/by-path/usb-1-1.4"});
    EXPECT_TRUE(setup.bReinstall);
    form.bAllPorts = true;
    setup = form.StationSetup();
    EXPECT_TRUE(setup.bAllPorts);
    EXPECT_TRUE(setup.comPorts.empty());
}

TEST(StationSetupForm, OpensTheDefaultRecordInAFolderOfItsOwnAndRefusesOneItCannotWrite)
{
    std::string strDir = (std::filesystem::temp_directory_path() / "stationui-XXXXXX").string();
    ASSERT_NE(mkdtemp(strDir.data()), nullptr);
    // The database that tarvold-cli keeps without --log, its folders made.
    ASSERT_EQ(setenv("XDG_DATA_HOME", (strDir + "/new/folder").c_str(), 1), 0);
    CStationSetupForm form(SStationOptions{}, DefaultRecordTarget());
    EXPECT_EQ(form.RecordTarget(), strDir + "/new/folder/tarvold/records.db");
    form.labels.strStation = "bench 4";
    form.labels.strOperator = "Ana Ruiz";
    form.labels.strWorkOrder = "WO-77";
    form.bAllPorts = true;
    std::string strError;
    auto pRecord = form.OpenRecord(strError);
    ASSERT_NE(pRecord, nullptr) << strError;
    EXPECT_EQ(pRecord->GetStation(), "bench 4");
    SUnitEntry entry;
    entry.strPort = "COM7";
    ASSERT_TRUE(pRecord->Write(entry)) << pRecord->GetError();
    EXPECT_EQ(entry.strOperator, "Ana Ruiz");
    EXPECT_EQ(entry.strWorkOrder, "WO-77");
    EXPECT_EQ(entry.strStation, "bench 4");
    pRecord.reset();
    EXPECT_TRUE(std::filesystem::exists(strDir + "/new/folder/tarvold/records.db"));

    form.recordKind = ERecordKind::File;
    form.strRecordFile = strDir + "/no such folder/units.jsonl";
    EXPECT_EQ(form.OpenRecord(strError), nullptr);
    EXPECT_EQ(strError.rfind("Cannot write the record ", 0), 0u) << strError;
    EXPECT_NE(strError.find("no unit may go unrecorded"), std::string::npos) << strError;
    std::filesystem::remove_all(strDir);
}
} // namespace
