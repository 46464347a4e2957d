// tarvold-cli --records and --import over a small fixture record: the figures and their JSON,
// the filters, an export read back, an import done twice, and the errors a script must tell.
#include "RecordsCommand.h"
#include "CliOptions.h"
#include "EntryText.h"
#include "FileRecordSource.h"
#include "RecordSourceFactory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono;

const system_clock::time_point kShift = sys_days(year{2027} / 1 / 4) + hours(22);

// Ten entries over two hours of a night shift (22:00 to 24:00), on two benches and three ports.
std::vector<SUnitEntry> Fixture()
{
    const struct
    {
        const char* station;
        const char* port;
        int nMinute; // of its end, after 22:00
        int nResult;
        const char* result;
    } rows[] = {
        {"hall-1", "COM3", 10, 0, "update complete, confirmed"},
        {"hall-1", "COM4", 20, 0, "update complete, confirmed"},
        {"hall-1", "COM3", 30, 8, "connection lost, firmware incomplete"},
        {"hall-1", "COM4", 40, 7, "already current"},
        {"hall-2", "COM3", 50, 0, "update complete, confirmed"},
        {"hall-2", "", 60, 9, "sent, not confirmed"},
        {"hall-2", "COM3", 70, 8, "connection lost, device unchanged"},
        {"hall-1", "COM3", 80, 0, "update complete, confirmed"},
        {"hall-2", "COM3", 100, 6, "another product"},
        {"hall-1", "COM4", 120, 0, "update complete, confirmed"},
    };
    std::vector<SUnitEntry> entries;
    unsigned nSeq = 0;
    for (const auto& row : rows)
    {
        SUnitEntry entry;
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012u", ++nSeq);
        entry.strRecordId = id;
        entry.nSeq = nSeq;
        entry.strStation = row.station;
        entry.strPort = row.port;
        entry.strDevice = *row.port != '\0' ? std::string("/dev/tty") + row.port : "/dev/pts/7";
        entry.end = kShift + minutes(row.nMinute);
        entry.start = entry.end - minutes(6);
        entry.nUnit = nSeq;
        entry.nResult = row.nResult;
        entry.strResult = row.result;
        entry.bPassed = row.nResult == 0 || row.nResult == 7;
        entry.dDurationSeconds = 360;
        entry.strImageSha256 = "ab";
        entry.strToolVersion = "1.33";
        entries.push_back(entry);
    }
    return entries;
}

class RecordsCommand : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string strTemplate = (fs::temp_directory_path() / "tarvold-records-XXXXXX").string();
        ASSERT_NE(::mkdtemp(strTemplate.data()), nullptr);
        m_dir = strTemplate;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const char* pszName) const { return (m_dir / pszName).string(); }

    std::string WriteJsonl(const char* pszName, const std::vector<SUnitEntry>& entries,
                           const std::string& strMore = {})
    {
        std::ofstream out(Path(pszName), std::ios::binary);
        for (const SUnitEntry& entry : entries)
        {
            out << EntryJsonLine(entry) << "\n";
        }
        out << strMore;
        return Path(pszName);
    }

    // Runs tarvold-cli with these arguments as far as --records and --import go.
    int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "tarvold-cli");
        std::vector<const char*> argv;
        for (const std::string& arg : args)
        {
            argv.push_back(arg.c_str());
        }
        SCliOptions options;
        std::string strText;
        m_strOut.clear();
        m_strErr.clear();
        const ECliParse parse =
            ParseCliOptions(static_cast<int>(argv.size()), argv.data(), options, strText);
        if (parse != ECliParse::Run)
        {
            m_strErr = strText;
            return parse == ECliParse::UsageError ? 2 : 0;
        }
        EXPECT_TRUE(options.bRecords);
        std::FILE* pOut = std::tmpfile();
        std::FILE* pErr = std::tmpfile();
        const int nExit = CRecordsCommand(options.records, pOut, pErr).Run();
        m_strOut = Slurp(pOut);
        m_strErr = Slurp(pErr);
        return nExit;
    }

    nlohmann::json RunJson(std::vector<std::string> args, int nExpectedExit = 0)
    {
        args.push_back("--json");
        EXPECT_EQ(Run(args), nExpectedExit) << m_strErr;
        return nlohmann::json::parse(m_strOut);
    }

    static std::string Slurp(std::FILE* pFile)
    {
        std::string strText;
        std::rewind(pFile);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pFile)) > 0;)
        {
            strText.append(buffer, n);
        }
        std::fclose(pFile);
        return strText;
    }

    fs::path m_dir;
    std::string m_strOut;
    std::string m_strErr;
};

TEST_F(RecordsCommand, TheFiguresOfTheRecord)
{
    const std::string strRecord = WriteJsonl("night.jsonl", Fixture());
    ASSERT_EQ(Run({"--records", strRecord}), 0) << m_strErr;
    for (const char* pszLine : {
             "Entries: 10, from 2027-01-04T22:04:00.000Z to 2027-01-05T00:00:00.000Z\n",
             "Passed: 6 of 10 (60.0 %)\n",
             "Units per hour: 5.2\n", // 10 entries in 1 h 56 min
             "         5  result 0: update complete, confirmed\n",
             "         1  result 8: connection lost, device unchanged\n",
             "         1  result 8: connection lost, firmware incomplete\n",
             "  hall-1: 6 entries, 5 passed (83.3 %)\n",
             "  hall-2: 4 entries, 1 passed (25.0 %)\n",
             "  COM3: 6 entries, 3 passed (50.0 %)\n",
             "  COM4: 3 entries, 3 passed (100.0 %)\n",
             "  /dev/pts/7: 1 entry, 0 passed (0.0 %)\n",
         })
    {
        EXPECT_NE(m_strOut.find(pszLine), std::string::npos) << pszLine << "\n" << m_strOut;
    }
    // The failures, the newest last.
    const std::size_t nFailures = m_strOut.find("Last failures");
    ASSERT_NE(nFailures, std::string::npos);
    const std::size_t nFirst = m_strOut.find("unit 3: result 8", nFailures);
    const std::size_t nLast = m_strOut.find("unit 9: result 6", nFailures);
    EXPECT_NE(nFirst, std::string::npos);
    EXPECT_NE(nLast, std::string::npos);
    EXPECT_LT(nFirst, nLast);
}

TEST_F(RecordsCommand, JsonGivesTheSameFiguresAsOneObject)
{
    const std::string strRecord = WriteJsonl("night.jsonl", Fixture());
    const nlohmann::json report = RunJson({"--records", strRecord});
    EXPECT_EQ(report["source"], strRecord);
    EXPECT_EQ(report["entries"], 10);
    EXPECT_EQ(report["passed"], 6);
    EXPECT_DOUBLE_EQ(report["passed_share"].get<double>(), 0.6);
    EXPECT_NEAR(report["units_per_hour"].get<double>(), 10 / (116.0 / 60), 0.01);
    EXPECT_EQ(report["first_start"], "2027-01-04T22:04:00.000Z");
    EXPECT_EQ(report["last_end"], "2027-01-05T00:00:00.000Z");
    ASSERT_EQ(report["by_result"].size(), 6u);
    EXPECT_EQ(
        report["by_result"][0],
        (nlohmann::json{{"result", 0}, {"text", "update complete, confirmed"}, {"entries", 5}}));
    EXPECT_EQ(report["by_station"][1],
              (nlohmann::json{{"station", "hall-2"}, {"entries", 4}, {"passed", 1}}));
    EXPECT_EQ(report["by_port"].size(), 3u);
    ASSERT_EQ(report["last_failures"].size(), 4u);
    EXPECT_EQ(report["last_failures"][0]["unit"], 3);
    EXPECT_EQ(report["last_failures"][3]["unit"], 9);
    EXPECT_EQ(report["last_failures"][3]["station"], "hall-2");
    EXPECT_EQ(report["skipped_lines"], 0);
}

TEST_F(RecordsCommand, TheFiltersSelect)
{
    const std::string strRecord = WriteJsonl("night.jsonl", Fixture());
    const struct
    {
        std::vector<std::string> args;
        int nEntries;
    } cases[] = {
        {{"--since", "2027-01-04T23:00"}, 5},       // at or after: the 23:00 entry counts
        {{"--until", "2027-01-04T23:00"}, 5},       // before
        {{"--since", "2027-01-05T00:00+01:00"}, 5}, // 23:00 UTC
        {{"--until", "2027-01-04"}, 9},             // the whole day, up to its midnight
        {{"--since", "2027-01-05"}, 1},
        {{"--station", "hall-2"}, 4},
        {{"--port", "com3"}, 6},
        {{"--station", "hall-1", "--port", "COM4", "--since", "2027-01-04 22:30"}, 2},
        {{"--station", "hall-3"}, 0},
    };
    for (const auto& test : cases)
    {
        std::vector<std::string> args = {"--records", strRecord};
        args.insert(args.end(), test.args.begin(), test.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(RunJson(args)["entries"], test.nEntries);
    }
}

TEST_F(RecordsCommand, AnExportReadsBackAsTheEntriesSelected)
{
    const std::vector<SUnitEntry> fixture = Fixture();
    const std::string strRecord = WriteJsonl("night.jsonl", fixture);
    for (const char* pszExport : {"hall-1.csv", "hall-1.jsonl"})
    {
        SCOPED_TRACE(pszExport);
        const std::string strExport = Path(pszExport);
        const nlohmann::json report =
            RunJson({"--records", strRecord, "--station", "hall-1", "--export", strExport});
        EXPECT_EQ(report["exported"], 6);
        ERecordFormat format{};
        ASSERT_TRUE(LineFormatOf(strExport, format));
        CFileRecordSource exported(strExport, format);
        std::vector<std::string> ids;
        std::string strError;
        ASSERT_TRUE(exported.ForEach(
            {}, [&](const SUnitEntry& entry) { ids.push_back(EntryJsonLine(entry)); }, strError))
            << strError;
        EXPECT_EQ(exported.GetSkipped(), 0u);
        std::vector<std::string> expected;
        for (const SUnitEntry& entry : fixture)
        {
            if (entry.strStation == "hall-1")
            {
                expected.push_back(EntryJsonLine(entry));
            }
        }
        EXPECT_EQ(ids, expected);
        // Its figures are the selection's.
        nlohmann::json again = RunJson({"--records", strExport});
        nlohmann::json selected = report;
        for (const char* pszKey : {"source", "exported", "export"})
        {
            again.erase(pszKey);
            selected.erase(pszKey);
        }
        EXPECT_EQ(again, selected);
    }
}

// Entries of the first schema have no record_id: the ids made of their fields keep a second
// import from adding them again, as the record_ids of the second schema's entries do.
TEST_F(RecordsCommand, ASecondImportAddsNothing)
{
    std::vector<SUnitEntry> entries = Fixture();
    std::string strFirstSchema;
    for (int i = 0; i < 3; ++i)
    {
        SUnitEntry old = entries[static_cast<std::size_t>(i)];
        old.end += hours(24);
        strFirstSchema +=
            "{\"start\":\"" + FormatUtc(old.start) + "\",\"end\":\"" + FormatUtc(old.end) +
            "\",\"port\":\"COM9\",\"device\":\"/dev/ttyS8\",\"unit\":" + std::to_string(i + 1) +
            ",\"result\":0,\"result_text\":\"update complete\",\"passed\":true,"
            "\"bytes_sent\":1,\"duration_s\":1.000,\"image_sha256\":\"ab\","
            "\"tool_version\":\"1.20\"}\n";
    }
    // Two entries of the second schema: the third's line without the reply and the labels.
    std::string strSecondSchema;
    for (int i = 0; i < 2; ++i)
    {
        SUnitEntry second = entries[static_cast<std::size_t>(i)];
        second.strRecordId[0] = 'f';
        second.end += hours(48);
        std::string strLine = EntryJsonLine(second);
        strLine.replace(strLine.find("\"schema\":3"), 10, "\"schema\":2");
        strLine.erase(strLine.find(",\"device_reply\""));
        strSecondSchema += strLine + "}\n";
    }
    const std::string strFile =
        WriteJsonl("mixed.jsonl", entries, strFirstSchema + strSecondSchema);
    for (const char* pszTarget : {"factory.db", "factory.jsonl", "factory.csv"})
    {
        SCOPED_TRACE(pszTarget);
        const std::string strTarget = Path(pszTarget);
        nlohmann::json first = RunJson({"--import", strFile, "--log", strTarget});
        EXPECT_EQ(first["entries"], 15);
        EXPECT_EQ(first["added"], 15);
        EXPECT_EQ(first["skipped_lines"], 0);
        nlohmann::json second = RunJson({"--import", strFile, "--log", strTarget});
        EXPECT_EQ(second["added"], 0);
        EXPECT_EQ(second["already"], 15);
        const nlohmann::json report = RunJson({"--records", strTarget});
        EXPECT_EQ(report["entries"], 15);
        // The entries as they were: their benches, not the importer's.
        EXPECT_EQ(report["by_station"][0]["station"], nullptr); // the first schema's
        EXPECT_EQ(report["by_station"][1],
                  (nlohmann::json{{"station", "hall-1"}, {"entries", 8}, {"passed", 7}}));
        // An export of it imports as the same entries, also those of the first schema.
        const std::string strExport = Path((std::string("export-") + pszTarget + ".jsonl").c_str());
        RunJson({"--records", strTarget, "--export", strExport});
        EXPECT_EQ(RunJson({"--import", strExport, "--log", strTarget})["added"], 0);
    }
}

// Without --log the entries go where a station keeps them without one: the default database.
TEST_F(RecordsCommand, AnImportWithoutLogGoesIntoTheDefaultDatabase)
{
    const std::string strRecord = WriteJsonl("night.jsonl", Fixture());
    const char* pszBefore = std::getenv("XDG_DATA_HOME");
    const std::string strBefore = pszBefore != nullptr ? pszBefore : "";
    ASSERT_EQ(::setenv("XDG_DATA_HOME", m_dir.c_str(), 1), 0);
    const nlohmann::json imported = RunJson({"--import", strRecord});
    if (pszBefore != nullptr)
    {
        ::setenv("XDG_DATA_HOME", strBefore.c_str(), 1);
    }
    else
    {
        ::unsetenv("XDG_DATA_HOME");
    }
    const std::string strDefault = (m_dir / "tarvold" / "records.db").string();
    EXPECT_EQ(imported["into"], strDefault);
    EXPECT_EQ(imported["added"], 10);
    EXPECT_EQ(RunJson({"--records", strDefault})["entries"], 10);
}

TEST_F(RecordsCommand, SkippedLinesAreNamedAndTold)
{
    const std::string strRecord = WriteJsonl("night.jsonl", Fixture(), "{\"start\":\n");
    const nlohmann::json report = RunJson({"--records", strRecord}, kExitRecordLinesSkipped);
    EXPECT_EQ(report["entries"], 10);
    EXPECT_EQ(report["skipped_lines"], 1);
    EXPECT_NE(m_strErr.find(strRecord + ":11: "), std::string::npos) << m_strErr;
    const nlohmann::json imported =
        RunJson({"--import", strRecord, "--log", Path("r.db")}, kExitRecordLinesSkipped);
    EXPECT_EQ(imported["added"], 10);
    EXPECT_EQ(imported["skipped_lines"], 1);
}

TEST_F(RecordsCommand, ErrorsGiveTheirExitCodeAndSayWhat)
{
    const std::string strRecord = WriteJsonl("night.jsonl", Fixture());
    std::ofstream(Path("other.csv")) << "name,value\n1,2\n";
    std::ofstream(Path("exists.csv")) << "";
    std::ofstream(Path("not.db")) << "this is no database, only text that is long enough to tell";
    const struct
    {
        std::vector<std::string> args;
        int nExit;
        std::string strWhy;
    } cases[] = {
        {{"--records", Path("none.jsonl")}, 1, "none.jsonl: cannot be read"},
        {{"--records", Path("none.db")}, 1, "none.db"},
        {{"--records", Path("not.db")}, 1, "not.db"},
        {{"--records", Path("other.csv")}, 1, "not the record's header"},
        {{"--records", Path("bench.txt")}, 2, "no record this tool reads"},
        {{"--records", strRecord, "--export", Path("exists.csv")}, 2, "exists"},
        {{"--records", strRecord, "--export", Path("out.txt")}, 2, "FILE.jsonl or FILE.csv"},
        {{"--records", strRecord, "--since", "last night"}, 2, "--since last night: give"},
        {{"--records", strRecord, "--since", "2027-01-05", "--until", "2027-01-04T12:00"},
         2,
         "is not after"},
        {{"--records", strRecord, "--port", "/dev/ttyS0"}, 2, "COM name"},
        {{"--records", strRecord, "--log", Path("r.db")}, 2, "--log belongs to --import"},
        {{"--records", strRecord, "--import", strRecord}, 2, "not both"},
        {{"--records", strRecord, "--reinstall"}, 2, "not expected"},
        {{"--import", Path("r.db")}, 2, "a file record is imported"},
        {{"--import", strRecord, "--log", Path("r.txt")}, 2, "no record this tool imports"},
        {{"--import", strRecord, "--log", Path("not.db")}, 1, "not.db"},
        {{"--import", strRecord, "--log", Path("other.csv")}, 1, "not the record's header"},
        {{"--import", Path("none.csv"), "--log", Path("r.db")}, 1, "none.csv: cannot be read"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(testing::PrintToString(test.args));
        EXPECT_EQ(Run(test.args), test.nExit);
        EXPECT_NE(m_strErr.find(test.strWhy), std::string::npos) << m_strErr;
    }
    // A failed export leaves no file behind; a refused import leaves the record as it was.
    EXPECT_FALSE(fs::exists(Path("out.txt")));
    EXPECT_EQ(fs::file_size(Path("other.csv")), 15u);
    // JSON mode gives the error as its one object.
    const nlohmann::json error = RunJson({"--records", Path("none.jsonl")}, 1);
    EXPECT_EQ(error["exit"], 1);
    EXPECT_NE(error["error"].get<std::string>().find("none.jsonl"), std::string::npos);
}

} // namespace
