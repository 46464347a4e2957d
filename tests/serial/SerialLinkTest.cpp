/*
 * Tests the serial link against a pseudo-terminal: the link opens the slave as COM12, and the test
 * reads, writes and inspects the line through the master. A recording tap hooked into the link
 * turns each report into a line of text, so that many tests compare the whole sequence of events
 * with an expected list. Covered are opening and closing, line settings, return values on live and
 * dead lines, reading, and the pacing of writes. Bytes arrive in the link on their own, so tests
 * wait for its received total before they read.
 */
#include "SerialLink.h"

#include "LinkTap.h"
#include "PortFixture.h"

#include <ostream>
#include <string>

namespace
{
using namespace std::chrono_literals;

// Writes down what the link reports, one line per call.
class CRecordingTap : public cLinkTap
{
public:
    void OnOpen(bool bOk, int nPort, const std::string& strPath, int nBaudRate) override
    {
        // The flag is written as 1 or 0, for example "open 1 COM12 <path> 19200".
        m_events.push_back("open " + std::to_string(bOk) + " COM" + std::to_string(nPort) + " " +
                           strPath + " " + std::to_string(nBaudRate));
    }
    void OnClose() override { m_events.push_back("close"); }
    void OnSent(const unsigned char* pData, int nLength, bool bOk) override
    {
        // Built from pointer and length, so a NUL byte among the data does not cut the text short.
        m_events.push_back(
            "sent " +
            std::string(reinterpret_cast<const char*>(pData), static_cast<std::size_t>(nLength)) +
            (bOk ? " ok" : " failed"));
    }
    void OnReceived(const unsigned char* pData, int nLength) override
    {
        m_events.push_back("received " + std::string(reinterpret_cast<const char*>(pData),
                                                     static_cast<std::size_t>(nLength)));
    }

    std::vector<std::string> m_events;
};

class SerialLinkLine : public PortFixture
{
protected:
    void SetUp() override
    {
        // The fixture below has to be set up first; the tap is added to a link that is not yet
        // open.
        PortFixture::SetUp();
        m_link.SetTap(&m_tap);
    }

    std::string OpenEvent(int nRate) const
    {
        // The event expected for a successful open of kPort, whose entry in the folder is COM12.
        return "open 1 COM12 " + m_folder.PathOf("COM12") + " " + std::to_string(nRate);
    }

    CSerialLink m_link;
    CRecordingTap m_tap;
};

TEST_F(SerialLinkLine, OpenAppliesTheRateAndCloseReportsZero)
{
    ASSERT_TRUE(m_link.Open(kPort, 19200));
    EXPECT_TRUE(m_link.IsOpen());
    EXPECT_EQ(m_link.GetBaudRate(), 19200);
    // Read from the terminal itself and not from the link, so this shows what was really set.
    const SLineView view = ReadLineView(m_pty.GetMaster());
    EXPECT_EQ(view.nOutputRate, 19200u);
    EXPECT_EQ(view.nDataBits, 8);
    EXPECT_FALSE(view.bParity);
    EXPECT_FALSE(view.bTwoStopBits);
    EXPECT_FALSE(view.bHardwareFlow);

    EXPECT_TRUE(m_link.Close());
    EXPECT_FALSE(m_link.IsOpen());
    EXPECT_EQ(m_link.GetBaudRate(), 0);
    // Closing a closed link succeeds too and is reported again, hence the two "close" events.
    EXPECT_TRUE(m_link.Close());
    EXPECT_EQ(m_tap.m_events, (std::vector<std::string>{OpenEvent(19200), "close", "close"}));
}

TEST_F(SerialLinkLine, RefusedRateStillOpensAt9600)
{
    ASSERT_TRUE(m_link.Open(kPort, 0));
    EXPECT_EQ(ReadLineView(m_pty.GetMaster()).nOutputRate, 9600u);
    // Opened again without a Close in between; the link has to cope with that.
    ASSERT_TRUE(m_link.Open(kPort, -19200));
    EXPECT_EQ(ReadLineView(m_pty.GetMaster()).nOutputRate, 9600u);
    // Still a working line.
    EXPECT_EQ(m_link.WriteLine("A"), 1);
    EXPECT_EQ(m_pty.Receive(3), Bytes("A\r\n"));
}

TEST_F(SerialLinkLine, MissingPortFailsAndReadsNothing)
{
    EXPECT_FALSE(m_link.Open(7, 19200));
    EXPECT_FALSE(m_link.IsOpen());
    EXPECT_EQ(m_link.GetOpenError().kind, EOpenError::NoSuchPort);
    EXPECT_EQ(m_link.GetBaudRate(), 0);
    unsigned char buffer[16];
    EXPECT_EQ(m_link.Read(buffer, sizeof buffer), 0);
    // A failed open reports an empty path, which leaves two blanks in a row, and a rate of 0
    // instead of the 19200 asked for.
    EXPECT_EQ(m_tap.m_events, (std::vector<std::string>{"open 0 COM7  0"}));
}

struct SLineCase
{
    const char* pszName;
    std::string strText;
    std::string strOnWire;
};

// Readable test names in listings, instead of the bytes of the record.
void PrintTo(const SLineCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class WriteLine : public SerialLinkLine, public ::testing::WithParamInterface<SLineCase>
{
};

TEST_P(WriteLine, SendsEachByteThenCrLfAndReturnsTheTextLength)
{
    const SLineCase& line = GetParam();
    ASSERT_TRUE(m_link.Open(kPort, 115200));
    // Drops the event of the open, so that only the writes are compared.
    m_tap.m_events.clear();
    EXPECT_EQ(m_link.WriteLine(line.strText), static_cast<int>(line.strText.size()));
    EXPECT_EQ(m_pty.Receive(line.strOnWire.size()), Bytes(line.strOnWire));
    // Makes sure that nothing follows the expected bytes, such as a second line end.
    EXPECT_TRUE(m_pty.ReceiveAvailable(50ms).empty());

    // One device write per byte.
    std::vector<std::string> expected;
    for (char c : line.strOnWire)
    {
        expected.push_back("sent " + std::string(1, c) + " ok");
    }
    EXPECT_EQ(m_tap.m_events, expected);
}

// A text that already ends in CR LF still gets another one. The lengths in WithNul are needed
// because a string built from a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, WriteLine,
    ::testing::Values(SLineCase{"FiveCharacters", "$JOFF", "$JOFF\r\n"},
                      SLineCase{"Empty", "", "\r\n"},
                      SLineCase{"AlreadyEndsInCrLf", "\r\n$JI\r\n", "\r\n$JI\r\n\r\n"},
                      SLineCase{"WithNul", std::string("A\0B", 3), std::string("A\0B\r\n", 5)}),
    [](const auto& testCase) { return std::string(testCase.param.pszName); });

TEST_F(SerialLinkLine, WriteBytesIsOneWriteAndAlwaysReturnsTheLength)
{
    const std::vector<unsigned char> chunk = Pattern(50, 'A');
    ASSERT_TRUE(m_link.Open(kPort, 19200));
    m_tap.m_events.clear();
    EXPECT_EQ(m_link.WriteBytes(chunk.data(), 50), 50);
    EXPECT_EQ(m_pty.Receive(50), chunk);
    // One event for 50 bytes, in contrast to WriteLine with its event per byte.
    ASSERT_EQ(m_tap.m_events.size(), 1u);
    EXPECT_EQ(m_tap.m_events[0], "sent " + std::string(chunk.begin(), chunk.end()) + " ok");

    m_link.Close();
    m_tap.m_events.clear();
    // On a closed link the result is still the length, so the result does not tell a caller about
    // the failure; the event does.
    EXPECT_EQ(m_link.WriteBytes(chunk.data(), 50), 50);
    EXPECT_EQ(m_link.WriteLine("$JI"), 3);
    // One event for the block and five for "$JI" with CR and LF, so the last one, number 5, is the
    // LF.
    ASSERT_EQ(m_tap.m_events.size(), 6u);
    EXPECT_EQ(m_tap.m_events[0], "sent " + std::string(chunk.begin(), chunk.end()) + " failed");
    EXPECT_EQ(m_tap.m_events[5], "sent \n failed");
}

TEST_F(SerialLinkLine, ReadReportsOnlyWhatItTook)
{
    ASSERT_TRUE(m_link.Open(kPort, 19200));
    m_tap.m_events.clear();
    unsigned char buffer[16];
    EXPECT_EQ(m_link.Read(buffer, sizeof buffer), 0);
    ASSERT_TRUE(m_pty.Send(">JI"));
    // The total counts bytes as they arrive, before they are read. Waiting for 3 makes the sizes
    // of the reads below certain.
    ASSERT_TRUE(WaitUntil([&] { return m_link.GetReceivedTotal() == 3; }));
    // A limit of 2 leaves "I" for the next read. The reads that return 0 produce no event.
    EXPECT_EQ(m_link.Read(buffer, 2), 2);
    EXPECT_EQ(m_link.Read(buffer, sizeof buffer), 1);
    EXPECT_EQ(m_link.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(m_tap.m_events, (std::vector<std::string>{"received >J", "received I"}));
}

TEST_F(SerialLinkLine, ReopenAtAnotherRateDropsWhatArrivedBefore)
{
    ASSERT_TRUE(m_link.Open(kPort, 9600));
    ASSERT_TRUE(m_pty.Send("old"));
    // Without this wait "old" might still be on its way at the close, and the test would not show
    // that received bytes are dropped.
    ASSERT_TRUE(WaitUntil([&] { return m_link.GetReceivedTotal() == 3; }));
    m_link.Close();
    ASSERT_TRUE(m_link.Open(kPort, 57600));
    EXPECT_EQ(m_link.GetBaudRate(), 57600);
    EXPECT_EQ(ReadLineView(m_pty.GetMaster()).nOutputRate, 57600u);
    unsigned char buffer[16];
    EXPECT_EQ(m_link.Read(buffer, sizeof buffer), 0);
}

TEST_F(SerialLinkLine, LostLineShowsThroughTheLink)
{
    ASSERT_TRUE(m_link.Open(kPort, 19200));
    m_pty.CloseMaster();
    // The loss is noticed some time after the master closes, so it has to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return m_link.IsLost(); }));
    // The loader's writes keep their return values on a dead line.
    EXPECT_EQ(m_link.WriteLine("$JI"), 3);
    m_link.Close();
    // Closing clears the lost state.
    EXPECT_FALSE(m_link.IsLost());
}

TEST_F(SerialLinkLine, DevicePathBypassesTheMap)
{
    m_link.SetDevicePath(m_pty.GetSlavePath());
    // Port 0 has no entry in the map; it opens because the device path was set before. The event
    // still names the number that was passed.
    ASSERT_TRUE(m_link.Open(0, 38400));
    EXPECT_EQ(m_tap.m_events.back(), "open 1 COM0 " + m_pty.GetSlavePath() + " 38400");
}
// The line keeps its time: the next write (and a close) waits until the line has carried what
// was written before, and a caller can let that time run inside its own pause. A pseudo-terminal
// passes bytes at once, so only the link's own pacing can space them.
TEST_F(SerialLinkLine, WritesAreSpacedByTheLineTimeOfTheBytesBefore)
{
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(m_link.Open(kPort, 19200));
    const std::vector<unsigned char> chunk = Pattern(50);
    // Taken before the write, so that the lower bounds below hold however long the write itself
    // takes.
    const Clock::time_point start = Clock::now();
    // 500 bits at 19200 baud take 26041.67 microseconds; the comparisons use the value rounded
    // down.
    m_link.WriteBytes(chunk.data(), 50);
    // 50 bytes of 10 bits at 19200 baud: 26.04 ms.
    EXPECT_GE(m_link.GetLineFreeAt() - start, std::chrono::microseconds(26041));
    EXPECT_LT(Clock::now(), m_link.GetLineFreeAt()) << "the write waited for the line itself";
    m_link.WriteBytes(chunk.data(), 50);
    // The second write may start only when the line is free again, so its return already proves
    // the wait.
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(26041))
        << "the second write did not wait for the first one's line time";
    EXPECT_EQ(m_pty.Receive(100).size(), 100u);

    // A close lets the last bytes leave before it purges the queues.
    const Clock::time_point beforeClose = Clock::now();
    m_link.WriteBytes(chunk.data(), 50);
    m_link.Close();
    EXPECT_GE(Clock::now() - beforeClose, std::chrono::microseconds(26041));
    // Waiting for the line is not a failure and must leave no mark.
    EXPECT_FALSE(m_link.TakeWriteFailure());
}

// Every failed or refused write is marked for the caller that must not leave a hole.
TEST_F(SerialLinkLine, FailedWritesAreMarkedUntilTaken)
{
    const unsigned char nByte = 'x';
    m_link.WriteBytes(&nByte, 1); // closed
    EXPECT_TRUE(m_link.TakeWriteFailure());
    EXPECT_FALSE(m_link.TakeWriteFailure()) << "taken once";
    ASSERT_TRUE(m_link.Open(kPort, 9600));
    const std::vector<unsigned char> tooLong = Pattern(1200); // 1.25 s at 9600
    // The full length comes back although the write failed, so the mark is the only sign of it
    // here.
    EXPECT_EQ(m_link.WriteBytes(tooLong.data(), 1200), 1200);
    EXPECT_TRUE(m_link.TakeWriteFailure());
    // A write that succeeds after the mark was taken does not set it again.
    m_link.WriteLine("$JI");
    EXPECT_FALSE(m_link.TakeWriteFailure());
}
} // namespace
