/*
 * Feeds a line reader through a pipe in place of a keyboard, to check how it splits input, how it
 * reports the end of input and how a cancel from another thread ends its wait.
 */
#include "AnswerReader.h"

#include <gtest/gtest.h>

#include "TestPipe.h"

#include <chrono>
#include <thread>

namespace
{
class AnswerReaderPipe : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running on a broken pipe.
    void SetUp() override { ASSERT_TRUE(m_pipe.IsOk()); }
    void Type(const std::string& strText) { ASSERT_TRUE(m_pipe.Type(strText)); }

    CTestPipe m_pipe;
};

TEST_F(AnswerReaderPipe, ReadsLineByLineWithoutTheLineEnd)
{
    CAnswerReader reader(m_pipe.ReadStream());
    Type("yes\r\nno\n");
    std::string strLine;
    ASSERT_TRUE(reader.ReadLine(strLine));
    EXPECT_EQ(strLine, "yes");
    ASSERT_TRUE(reader.ReadLine(strLine));
    EXPECT_EQ(strLine, "no");
    // Only a closed write end gives the reader an end of input; while it is open, a read with no
    // data would wait.
    m_pipe.CloseWriteEnd();
    EXPECT_FALSE(reader.ReadLine(strLine)) << "end of input";
}

// Nobody types: a stop from another thread still ends the wait, and every later question.
TEST_F(AnswerReaderPipe, CancelEndsAWaitThatNobodyAnswers)
{
    CAnswerReader reader(m_pipe.ReadStream());
    // The delay makes it likely that the reader is already waiting when the cancel comes.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.Cancel();
    });
    std::string strLine;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader.ReadLine(strLine));
    // The thread uses the local reader, so it must be joined before the reader goes out of scope.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A full line is now ready to read, so a false result shows that the cancel lasts beyond one
    // call.
    Type("y\n");
    EXPECT_FALSE(reader.ReadLine(strLine)) << "answered after the stop";
}
} // namespace
