#include "StationCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct SLineCase
{
    const char* pszName;
    std::vector<std::string> args;
    bool bRead;
    std::string strText; // the parser's words, when it refuses (a start of them)
};
} // namespace

TEST(StationCommandLine, SetupOrStartAtOnce)
{
    SStationStart start;
    bool bDone = true;
    std::string strText;

    ASSERT_TRUE(ReadStationCommandLine({}, start, bDone, strText)) << strText;
    EXPECT_FALSE(bDone);
    EXPECT_FALSE(start.bStartNow) << "no ports: the setup";
    EXPECT_TRUE(start.settings.comPorts.empty());
    EXPECT_FALSE(start.settings.bAllPorts);
    EXPECT_EQ(start.settings.recordPlace, ERecordPlace::Database);

    start = {};
    ASSERT_TRUE(ReadStationCommandLine({"-com", "3", "-COM", "4", "--log", "units.csv"}, start,
                                       bDone, strText))
        << strText;
    EXPECT_TRUE(start.bStartNow);
    EXPECT_EQ(start.settings.comPorts, (std::vector<int>{3, 4}));
    EXPECT_EQ(start.settings.recordPlace, ERecordPlace::File);
    EXPECT_EQ(start.settings.strRecordFile, "units.csv");

    start = {};
    ASSERT_TRUE(ReadStationCommandLine({"-com", "3", "--reinstall", "--station-name", "Line 2"},
                                       start, bDone, strText))
        << strText;
    EXPECT_FALSE(start.bStartNow) << "no record: the setup, with what was given";
    EXPECT_EQ(start.settings.comPorts, (std::vector<int>{3}));
    EXPECT_TRUE(start.settings.bReinstall);
    EXPECT_EQ(start.settings.labels.strStation, "Line 2");
    EXPECT_EQ(start.settings.recordPlace, ERecordPlace::Database);

    start = {};
    ASSERT_TRUE(ReadStationCommandLine({"--all-ports", "--log", "u.jsonl"}, start, bDone, strText))
        << strText;
    EXPECT_TRUE(start.settings.bAllPorts);
    EXPECT_TRUE(start.bStartNow);
}

TEST(StationCommandLine, RefusedAsTheCommandLineToolRefusesThem)
{
    const std::vector<SLineCase> cases = {
        {"no port number", {"-com", "0"}, false, "-com needs a port number above 0"},
        {"ports both ways", {"-com", "3", "--all-ports"}, false, "give either the ports"},
        {"a port twice", {"-com", "3", "-com", "3"}, false, "COM3 is given twice"},
        {"a station never asks", {"-com", "3", "--yes"}, false, "a station never asks"},
        {"a record of no form", {"-com", "3", "--log", "units.txt"}, false, "--log units.txt"},
        {"two dashes", {"--com", "3"}, false, "--com is not an option"},
        {"an option of no kind", {"--colour"}, false, ""},
    };
    for (const SLineCase& lineCase : cases)
    {
        SStationStart start;
        bool bDone = true;
        std::string strText;
        EXPECT_EQ(ReadStationCommandLine(lineCase.args, start, bDone, strText), lineCase.bRead)
            << lineCase.pszName;
        EXPECT_FALSE(bDone) << lineCase.pszName;
        EXPECT_TRUE(strText.starts_with(lineCase.strText)) << lineCase.pszName << ": " << strText;
        EXPECT_FALSE(strText.empty()) << lineCase.pszName;
    }
}
