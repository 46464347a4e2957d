/*
 * Drives CLinkTrace by hand with open, sent, received and close events, then reads the file it
 * wrote back as text and checks it line by line. The fixture gives each test a temporary folder of
 * its own and removes it afterwards. The second test takes its paths from RefusedTracePaths and
 * expects the refusal to be known as soon as the trace is constructed, before any event is passed
 * to it.
 */
#include "LinkTrace.h"

#include <gtest/gtest.h>

#include "TraceRefusals.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
class LinkTraceFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name keeps the folders of the two tests apart within one run.
        m_strDir =
            (std::filesystem::temp_directory_path() /
             ("tarvold-trace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
        std::filesystem::create_directories(m_strDir);
    }
    void TearDown() override
    {
        // With the error_code overload a folder that cannot be removed does not throw out of
        // TearDown.
        std::error_code error;
        std::filesystem::remove_all(m_strDir, error);
    }
    std::string Read(const std::string& strName) const
    {
        std::ifstream file(m_strDir + "/" + strName);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string m_strDir;
};

// One line per event with its time; bytes in hex with a printable column; failed writes marked;
// outside text (the device path) escaped.
TEST_F(LinkTraceFile, WritesEveryEventAsALine)
{
    const std::string strPath = m_strDir + "/trace.txt";
    {
        CLinkTrace trace(strPath);
        ASSERT_TRUE(trace.IsOpen()) << trace.GetError();
        // The escape byte in the path stands for text from outside that must not reach a terminal
        // raw.
        trace.OnOpen(true, 7, "/dev/pts/3\x1b[2J", 19200);
        const std::string sent = "$JI\r\n";
        trace.OnSent(reinterpret_cast<const unsigned char*>(sent.data()),
                     static_cast<int>(sent.size()), true);
        const std::string failed = "x";
        trace.OnSent(reinterpret_cast<const unsigned char*>(failed.data()), 1, false);
        const std::string long40(40, 'A');
        trace.OnReceived(reinterpret_cast<const unsigned char*>(long40.data()), 40);
        trace.OnClose();
        // Close comes before the file is read back, and its result shows whether the trace was
        // written.
        EXPECT_TRUE(trace.Close());
        EXPECT_FALSE(trace.HasFailed());
    }
    std::istringstream text(Read("trace.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
    {
        lines.push_back(line);
    }
    // Header, open, sent, failed write, two lines for the 40 bytes, close.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].rfind("# time(s)", 0), 0u);
    EXPECT_NE(lines[1].find(" open COM7 /dev/pts/3\\x1B[2J at 19200 baud: ok"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find(" > 24 4A 49 0D 0A"), std::string::npos) << lines[2];
    // CR and LF have no printable form and appear as dots.
    EXPECT_NE(lines[2].find("|$JI..|"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("(write FAILED)"), std::string::npos) << lines[3];
    // 40 bytes take two lines of at most 32.
    EXPECT_NE(lines[4].find(" < 41"), std::string::npos);
    EXPECT_NE(lines[4].find("|" + std::string(32, 'A') + "|"), std::string::npos);
    EXPECT_NE(lines[5].find("|" + std::string(8, 'A') + "|"), std::string::npos);
    EXPECT_NE(lines[6].find(" close"), std::string::npos);
}

// A trace that cannot be written is refused before the load, never discovered after it.
TEST_F(LinkTraceFile, RefusesWhatCannotBeWritten)
{
    const std::vector<STraceRefusal> cases = RefusedTracePaths(m_strDir);
    // An empty list would let the loop pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases)
    {
        CLinkTrace trace(c.strPath); // must not hang on the pipe without a reader
        EXPECT_FALSE(trace.IsOpen()) << c.strPath;
        EXPECT_NE(trace.GetError().find(c.pszMustSay), std::string::npos) << trace.GetError();
    }
}
} // namespace
