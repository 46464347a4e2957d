#include "AnswerReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
class AnswerReaderPipe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        m_pIn = ::fdopen(fds[0], "r");
        m_nWrite = fds[1];
    }
    void TearDown() override
    {
        std::fclose(m_pIn);
        if (m_nWrite >= 0)
        {
            ::close(m_nWrite);
        }
    }
    void Type(const std::string& strText)
    {
        ASSERT_EQ(::write(m_nWrite, strText.data(), strText.size()),
                  static_cast<ssize_t>(strText.size()));
    }

    std::FILE* m_pIn = nullptr;
    int m_nWrite = -1;
};

TEST_F(AnswerReaderPipe, ReadsLineByLineWithoutTheLineEnd)
{
    CAnswerReader reader(m_pIn);
    Type("yes\r\nno\n");
    std::string strLine;
    ASSERT_TRUE(reader.ReadLine(strLine));
    EXPECT_EQ(strLine, "yes");
    ASSERT_TRUE(reader.ReadLine(strLine));
    EXPECT_EQ(strLine, "no");
    ::close(m_nWrite);
    m_nWrite = -1;
    EXPECT_FALSE(reader.ReadLine(strLine)) << "end of input";
}

// Nobody types: a stop from another thread still ends the wait, and every later question.
TEST_F(AnswerReaderPipe, CancelEndsAWaitThatNobodyAnswers)
{
    CAnswerReader reader(m_pIn);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.Cancel();
    });
    std::string strLine;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader.ReadLine(strLine));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    Type("y\n");
    EXPECT_FALSE(reader.ReadLine(strLine)) << "answered after the stop";
}
} // namespace
