// The serial port device against a real line, the same cases on every platform: on Linux against
// a pseudo-terminal, on Windows under wine against a pseudo-terminal of the build machine, once
// as a port with modem lines (WaitCommEvent, the path of every USB-serial adapter) and once as a
// port without them (reads). See LinePeer.h.
#include "CommDev2.h"
#include "LinePeer.h"
#include "LineTesting.h"
#include "SerialLink.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable names in listings, instead of the bytes of the record.
void PrintTo(const SLineKind& kind, std::ostream* pOut)
{
    *pOut << kind.pszName;
}

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The rates of the receiver's ports, which baud detection goes through.
constexpr std::uint32_t kReceiverRates[] = {4800, 9600, 19200, 38400, 57600, 115200};

class CommDev2Line : public ::testing::TestWithParam<SLineKind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.IsOk()) << m_peer.GetError();
        ASSERT_TRUE(m_peer.Renew(GetParam().wait)) << m_peer.GetError();
        m_nPort = m_peer.ComPort();
    }

    // Opens the line's port, which must then wait for bytes the way this case is about.
    void OpenPort()
    {
        ASSERT_TRUE(m_device.Open(m_nPort)) << m_device.GetOpenError().strOsText;
        ASSERT_EQ(m_device.GetReceiveWait(), GetParam().wait);
    }

    void SendAndWaitFor(std::uint64_t nTotal, const std::vector<unsigned char>& bytes)
    {
        ASSERT_TRUE(m_peer.Send(bytes)) << m_peer.GetError();
        ASSERT_TRUE(WaitUntil([&] { return m_device.GetReceivedTotal() >= nTotal; }))
            << "received " << m_device.GetReceivedTotal() << " of " << nTotal;
    }

    // The line's own settings as its far end sees them, one rate among them.
    void ExpectRaw8N1(std::uint32_t nRate)
    {
        const SLineView view = m_peer.ReadLineView();
        ASSERT_TRUE(view.bOk) << m_peer.GetError();
        ::ExpectRaw8N1(view, nRate);
    }

    CLinePeer m_peer;
    int m_nPort = 0;
    CCommDev2 m_device;
};

TEST_P(CommDev2Line, OpensTheComPortAndCarriesBytesBothWays)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    EXPECT_TRUE(m_device.IsOpen());
    EXPECT_FALSE(m_device.IsLost());
    EXPECT_EQ(m_device.GetOpenError().kind, EOpenError::None);
    EXPECT_EQ(m_device.GetOpenPath(), m_peer.ComPath());
    EXPECT_EQ(m_device.GetBaudRate(), 9600u);
    EXPECT_EQ(m_device.GetLineRate(), 9600u);

    const std::vector<unsigned char> out = Bytes("$JI\r\n");
    EXPECT_TRUE(m_device.Write(out.data(), static_cast<int>(out.size())));
    EXPECT_EQ(m_peer.Receive(out.size()), out);

    SendAndWaitFor(6, Bytes(">JI,1\n"));
    EXPECT_EQ(ReadAll(m_device, 100), Bytes(">JI,1\n"));
    EXPECT_EQ(m_device.GetReceivedTotal(), 6u);
}

// XON and XOFF among the bytes: a line with software flow control would stop or swallow them.
TEST_P(CommDev2Line, OpenSetsRaw8N1At9600WithoutFlowControl)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    ExpectRaw8N1(9600);
    const SLineView view = m_peer.ReadLineView();
    EXPECT_TRUE(view.bReceiver);
    EXPECT_FALSE(view.bCanonical);
    EXPECT_FALSE(view.bEcho);

    const std::vector<unsigned char> raw = {'\r', '\n', 0x03, 0x11, 0x13, 0x00, 0x7f, 0xff};
    SendAndWaitFor(raw.size(), raw);
    EXPECT_EQ(ReadAll(m_device, 100), raw);
    EXPECT_TRUE(m_device.Write(raw.data(), static_cast<int>(raw.size())));
    EXPECT_EQ(m_peer.Receive(raw.size()), raw);
    // After an XOFF from the far side, the port still sends.
    const std::vector<unsigned char> after = Bytes("still");
    EXPECT_TRUE(m_device.Write(after.data(), static_cast<int>(after.size())));
    EXPECT_EQ(m_peer.Receive(after.size()), after);
}

TEST_P(CommDev2Line, EveryReceiverRateIsSeenOnTheOtherSideAndTheNextOpenStartsAt9600)
{
    for (const std::uint32_t nRate : kReceiverRates)
    {
        SCOPED_TRACE(nRate);
        ASSERT_NO_FATAL_FAILURE(OpenPort());
        ASSERT_TRUE(m_device.ApplyBaudRate(nRate));
        EXPECT_EQ(m_device.GetBaudRate(), nRate);
        EXPECT_EQ(m_device.GetLineRate(), nRate);
        ExpectRaw8N1(nRate);
        m_device.Close();
        EXPECT_EQ(m_device.GetBaudRate(), 0u);
        EXPECT_EQ(m_device.GetLineRate(), 0u);
    }
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    EXPECT_EQ(m_peer.ReadLineView().nOutputRate, 9600u);
    EXPECT_EQ(m_device.GetBaudRate(), 9600u);
}

TEST_P(CommDev2Line, RefusedRateKeepsThePreviousOneAndReportsTheAskedOne)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    ASSERT_TRUE(m_device.ApplyBaudRate(19200));
    // Rate 0 is a hang-up request to a tty, not a speed.
    EXPECT_FALSE(m_device.ApplyBaudRate(0));
    EXPECT_EQ(m_device.GetBaudRate(), 0u);
    EXPECT_EQ(m_device.GetLineRate(), 19200u);
    EXPECT_EQ(m_peer.ReadLineView().nOutputRate, 19200u);
    EXPECT_FALSE(m_device.IsLost());

    CCommDev2 closed;
    EXPECT_FALSE(closed.ApplyBaudRate(19200));
    EXPECT_EQ(closed.GetBaudRate(), 0u);
}

// An adapter whose clock cannot make a rate runs at another one: the far end is heard at the rate
// the port reads back, whatever was asked for. The link reports both.
TEST_P(CommDev2Line, ARateTheAdapterCannotMakeIsReadBack)
{
    if (!m_peer.RoundRate(4800, 9600))
    {
        GTEST_SKIP() << "this line takes every rate as asked: " << m_peer.GetError();
    }
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    ASSERT_TRUE(m_device.ApplyBaudRate(19200));
    EXPECT_FALSE(m_device.ApplyBaudRate(4800));
    EXPECT_EQ(m_device.GetBaudRate(), 4800u);
    EXPECT_EQ(m_device.GetLineRate(), 19200u) << "the driver kept the previous rate";
    m_device.Close();

    CSerialLink link;
    ASSERT_TRUE(link.Open(m_nPort, 4800));
    EXPECT_EQ(link.GetBaudRate(), 4800);
    EXPECT_EQ(link.GetLineRate(), 9600);
    EXPECT_EQ(m_peer.ReadLineView().nOutputRate, 9600u);
    // The rates the adapter makes are untouched.
    ASSERT_TRUE(link.Open(m_nPort, 57600));
    EXPECT_EQ(link.GetLineRate(), 57600);
}

TEST_P(CommDev2Line, ReopenDiscardsUnreadBytes)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    SendAndWaitFor(5, Bytes("stale"));
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    EXPECT_EQ(m_device.GetReceivedTotal(), 0u);
    EXPECT_TRUE(ReadAll(m_device, 100).empty());

    SendAndWaitFor(5, Bytes("fresh"));
    EXPECT_EQ(ReadAll(m_device, 100), Bytes("fresh"));
}

TEST_P(CommDev2Line, FullRingKeepsTheFirst4096BytesInOrder)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    const std::vector<unsigned char> sent = Pattern(5000);
    SendAndWaitFor(5000, sent);
    EXPECT_EQ(m_device.GetReceivedTotal(), 5000u);

    EXPECT_EQ(ReadAll(m_device, 5000),
              std::vector<unsigned char>(sent.begin(), sent.begin() + 4096));
    EXPECT_TRUE(ReadAll(m_device, 5000).empty());

    // Once read, the ring has room again.
    SendAndWaitFor(5003, Bytes("abc"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("abc"));
}

TEST_P(CommDev2Line, BytesWrappingTheRingComeOutInOrder)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    SendAndWaitFor(3000, Pattern(3000));
    ASSERT_EQ(ReadAll(m_device, 3000), Pattern(3000));

    // 2000 more: the ring's end falls in the middle of them.
    SendAndWaitFor(5000, Pattern(2000, 3000));
    EXPECT_EQ(ReadAll(m_device, 5000), Pattern(2000, 3000));

    // And again, taken in small reads that straddle the end; a read without room takes nothing.
    SendAndWaitFor(8000, Pattern(3000, 5000));
    unsigned char none[8] = {};
    EXPECT_EQ(m_device.Read(none, 0), 0);
    EXPECT_EQ(m_device.Read(none, -5), 0);
    EXPECT_EQ(m_device.Read(nullptr, 8), 0);
    std::vector<unsigned char> pieces;
    for (std::vector<unsigned char> piece = ReadAll(m_device, 700); !piece.empty();
         piece = ReadAll(m_device, 700))
    {
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(pieces, Pattern(3000, 5000));
}

TEST_P(CommDev2Line, ReadingWhileBytesStreamInLosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    ASSERT_TRUE(m_device.ApplyBaudRate(115200));
    const std::vector<unsigned char> sent = Pattern(20000);
    std::thread sender([&] {
        // Slices at about the line's own pace (500 bytes take 43 ms at 115200 baud): the ring holds
        // 355 ms of it, so only a reader or an event thread that stalls could lose a byte.
        for (std::size_t i = 0; i < sent.size(); i += 500)
        {
            m_peer.Send(std::vector<unsigned char>(sent.begin() + static_cast<long>(i),
                                                   sent.begin() + static_cast<long>(i + 500)));
            std::this_thread::sleep_for(45ms);
        }
    });
    std::vector<unsigned char> got;
    const auto deadline = Clock::now() + 20s;
    while (got.size() < sent.size() && Clock::now() < deadline)
    {
        const std::vector<unsigned char> piece = ReadAll(m_device, 1024);
        got.insert(got.end(), piece.begin(), piece.end());
        if (piece.empty())
        {
            std::this_thread::sleep_for(1ms);
        }
    }
    sender.join();
    EXPECT_EQ(got, sent);
}

TEST_P(CommDev2Line, EmptyWriteAndDoubleCloseAreHarmless)
{
    CCommDev2 never;
    never.Close();
    never.Close();
    EXPECT_FALSE(never.IsOpen());

    ASSERT_NO_FATAL_FAILURE(OpenPort());
    const unsigned char byte = 'x';
    EXPECT_TRUE(m_device.Write(&byte, 0));
    EXPECT_TRUE(m_device.Write(nullptr, 0));
    EXPECT_FALSE(m_device.Write(&byte, -1));
    EXPECT_TRUE(m_peer.ReceiveAvailable(50ms).empty());

    m_device.Close();
    m_device.Close();
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_EQ(m_device.GetReceiveWait(), EReceiveWait::None);
    EXPECT_FALSE(m_device.Write(&byte, 1));
    EXPECT_TRUE(ReadAll(m_device, 8).empty());
    EXPECT_EQ(m_device.GetOpenPath(), "");
    // Closed and open again: the same port works.
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    EXPECT_TRUE(m_device.Write(&byte, 1));
    EXPECT_EQ(m_peer.Receive(1), std::vector<unsigned char>{'x'});
}

TEST_P(CommDev2Line, WriteThatIsNeverTakenEndsFalseAfterAboutASecond)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    // Nobody reads the far side: writes that the line could carry within the bound fill the
    // line's buffers, and the one that finds them full gives up at the bound.
    ASSERT_TRUE(m_device.ApplyBaudRate(115200));
    const std::vector<unsigned char> block = Pattern(10000); // 0.87 s of line time
    Clock::duration failedAfter{};
    bool bFailed = false;
    for (int i = 0; i < 40 && !bFailed; ++i)
    {
        const Clock::time_point start = Clock::now();
        bFailed = !m_device.Write(block.data(), static_cast<int>(block.size()));
        failedAfter = Clock::now() - start;
    }
    ASSERT_TRUE(bFailed) << "the buffers never filled";
    EXPECT_GE(failedAfter, 900ms);
    EXPECT_LT(failedAfter, 5s);
    EXPECT_FALSE(m_device.IsLost());
    // The port still works afterwards.
    m_peer.ReceiveAvailable(200ms);
    const unsigned char byte = 'z';
    EXPECT_TRUE(m_device.Write(&byte, 1));
}

// Bytes that the line could not carry within the bound are refused whole: never cut short.
TEST_P(CommDev2Line, WriteLongerThanTheBoundOnTheLineIsRefusedWhole)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    // 1200 bytes at 9600 baud need 1.25 s of line time; 900 bytes need 0.94 s.
    const std::vector<unsigned char> block = Pattern(1200);
    EXPECT_FALSE(m_device.Write(block.data(), static_cast<int>(block.size())));
    EXPECT_TRUE(m_peer.ReceiveAvailable(200ms).empty());
    EXPECT_TRUE(m_device.Write(block.data(), 900));
    EXPECT_EQ(m_peer.Receive(900), std::vector<unsigned char>(block.begin(), block.begin() + 900));
}

// Lost: no byte is dropped that came before, no write waits for its bound, no core is kept busy,
// and a close gives the port back.
void ExpectLostWithoutSpinning(CCommDev2& device)
{
    const unsigned char byte = 'x';
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(device.Write(&byte, 1));
    EXPECT_LT(Clock::now() - start, 500ms) << "at once, not after the write bound";

    const auto cpuBefore = ProcessCpuTime();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(ProcessCpuTime() - cpuBefore, 100ms);
    EXPECT_TRUE(device.IsLost());

    device.Close();
    EXPECT_FALSE(device.IsLost());
}

TEST_P(CommDev2Line, OtherSideClosingMarksThePortLostWithoutSpinning)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    SendAndWaitFor(3, Bytes("abc"));

    ASSERT_TRUE(m_peer.CloseMaster());
    ASSERT_TRUE(WaitUntil([&] { return m_device.IsLost(); }));
    EXPECT_TRUE(m_device.IsOpen());
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("abc"));
    EXPECT_TRUE(ReadAll(m_device, 10).empty());
    ExpectLostWithoutSpinning(m_device);
}

struct SPullCase
{
    const char* pszName;
    CLinePeer::EPull how;
    bool bWrites; // the owner writes meanwhile, as a load does in every step
};

// A pulled USB adapter is a lost port whatever its driver answers: within two seconds, whether
// the owner writes or only waits for bytes, and never taken for a port that merely stays quiet.
TEST_P(CommDev2Line, APulledAdapterIsALostPortWhateverTheDriverAnswers)
{
    const SPullCase cases[] = {
        {"PulledWhileWriting", CLinePeer::EPull::Pulled, true},
        {"DeadHandleWhileWriting", CLinePeer::EPull::DeadHandle, true},
        {"PulledWhileWaitingForBytes", CLinePeer::EPull::Pulled, false},
    };
    for (const SPullCase& pull : cases)
    {
        SCOPED_TRACE(pull.pszName);
        ASSERT_TRUE(m_peer.Renew(GetParam().wait)) << m_peer.GetError();
        ASSERT_NO_FATAL_FAILURE(OpenPort());
        SendAndWaitFor(3, Bytes("abc"));
        if (!m_peer.Pull(pull.how))
        {
            GTEST_SKIP() << "this line cannot be pulled as an adapter (" << m_peer.GetError()
                         << "); a line whose far end goes is tested above";
        }
        const Clock::time_point pulled = Clock::now();
        if (!pull.bWrites && GetParam().wait == EReceiveWait::Reads)
        {
            // A port without modem status waits in a read that only bytes end: the receiver's
            // next byte is what shows that the adapter has gone.
            m_peer.Send(Bytes("x"));
        }
        const unsigned char byte = 'w';
        while (!m_device.IsLost() && Clock::now() - pulled < 2s)
        {
            if (pull.bWrites)
            {
                m_device.Write(&byte, 1);
            }
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(m_device.IsLost()) << "still not lost 2 s after the pull";
        EXPECT_EQ(ReadAll(m_device, 10), Bytes("abc"));
        ExpectLostWithoutSpinning(m_device);
    }
}

// An idle port costs nothing, and a port that waited a long time for bytes still receives them:
// its wait was never cut short and refused when it was started again.
TEST_P(CommDev2Line, AnIdlePortUsesNoCpuAndStillReceives)
{
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    const auto cpuBefore = ProcessCpuTime();
    const std::uint64_t nWakeUpsBefore = m_device.GetWakeUps();
    std::this_thread::sleep_for(2s);
    EXPECT_LT(ProcessCpuTime() - cpuBefore, 2 * IdleCpuAllowancePerSecond(GetParam().wait));
    EXPECT_FALSE(m_device.IsLost());
    EXPECT_LE(m_device.GetWakeUps() - nWakeUpsBefore, 4u) << "the event thread kept waking up";

    for (int nBurst = 0; nBurst < 5; ++nBurst)
    {
        SCOPED_TRACE(nBurst);
        SendAndWaitFor(static_cast<std::uint64_t>(nBurst + 1) * 2, Bytes("ok"));
        EXPECT_EQ(ReadAll(m_device, 10), Bytes("ok"));
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_FALSE(m_device.IsLost());
}

// While held, a close does to the line what a close does, and the port stays the device's.
TEST_P(CommDev2Line, AHeldPortKeepsItsHandleAcrossCloseAndReopen)
{
    m_device.HoldAcrossClose(true);
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    SendAndWaitFor(3, Bytes("old"));
    m_device.Close();
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_EQ(m_device.GetBaudRate(), 0u);

    ASSERT_NO_FATAL_FAILURE(OpenPort());
    ASSERT_TRUE(m_device.ApplyBaudRate(38400));
    EXPECT_TRUE(ReadAll(m_device, 10).empty()) << "bytes from before the close came back";
    EXPECT_EQ(m_peer.ReadLineView().nOutputRate, 38400u);
    SendAndWaitFor(3, Bytes("new"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("new"));
    m_device.Close();
    m_device.HoldAcrossClose(false);
    ASSERT_NO_FATAL_FAILURE(OpenPort());
}

TEST_P(CommDev2Line, DevicePathOpensTheSamePort)
{
    for (const auto& [strPath, strOpenPath] : m_peer.DevicePaths())
    {
        SCOPED_TRACE(strPath);
        m_device.SetDevicePath(strPath);
        ASSERT_TRUE(m_device.Open(0));
        EXPECT_EQ(m_device.GetDevicePath(), strPath);
        EXPECT_EQ(m_device.GetOpenPath(), strOpenPath);
        const unsigned char byte = 'p';
        EXPECT_TRUE(m_device.Write(&byte, 1));
        EXPECT_EQ(m_peer.Receive(1), std::vector<unsigned char>{'p'});
        m_device.Close();
    }
    m_device.SetDevicePath("");
    EXPECT_EQ(m_device.GetDevicePath(), "");
    ASSERT_NO_FATAL_FAILURE(OpenPort());
    EXPECT_EQ(m_device.GetOpenPath(), m_peer.ComPath());
}

// Open failures: the device stays closed, says why and what to do, and reads and writes nothing;
// a failed open after a good one closes the good one.
TEST_P(CommDev2Line, AFailedOpenLeavesTheDeviceClosedWithTheReason)
{
    for (const SOpenFailure& failure : OpenFailures())
    {
        SCOPED_TRACE(failure.pszName);
        CCommDev2 device;
        ASSERT_TRUE(device.Open(m_nPort));
        device.SetDevicePath(failure.strPath);
        EXPECT_FALSE(device.Open(250));
        EXPECT_FALSE(device.IsOpen());
        EXPECT_FALSE(device.IsLost());
        const SOpenError& error = device.GetOpenError();
        EXPECT_EQ(error.kind, failure.kind);
        EXPECT_EQ(error.strDevicePath, failure.strReportedPath);
        if (!failure.strReportedPath.empty())
        {
            EXPECT_NE(error.nOsError, 0);
            EXPECT_NE(error.strOsText, "");
            EXPECT_NE(error.strOsText.back(), '\n');
        }
        EXPECT_NE(error.strAdvice.find(failure.pszAdvice), std::string::npos) << error.strAdvice;
        EXPECT_EQ(device.GetOpenPath(), "");
        EXPECT_EQ(device.GetBaudRate(), 0u);
        unsigned char buffer[4] = {'x'};
        EXPECT_EQ(device.Read(buffer, 4), 0);
        EXPECT_FALSE(device.Write(buffer, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CommDev2Line, ::testing::ValuesIn(LineKinds()),
                         [](const auto& testCase) { return std::string(testCase.param.pszName); });
} // namespace
