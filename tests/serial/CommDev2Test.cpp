#include "CommDev2.h"

#include "PortFixture.h"

#include "PortHolder.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<unsigned char> ReadAll(CCommDev2& device, int nLimit)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(nLimit));
    const int nRead = device.Read(bytes.data(), nLimit);
    bytes.resize(static_cast<std::size_t>(std::max(nRead, 0)));
    return bytes;
}

class CommDev2Line : public PortFixture
{
protected:
    void OpenAndWaitFor(std::size_t nBytes, const std::vector<unsigned char>& sent)
    {
        ASSERT_TRUE(m_pty.Send(sent));
        ASSERT_TRUE(WaitUntil([&] { return m_device.GetReceivedTotal() >= nBytes; }))
            << "received " << m_device.GetReceivedTotal();
    }

    CCommDev2 m_device;
};

TEST_F(CommDev2Line, OpensComTwelveThroughTheMapAndCarriesBytesBothWays)
{
    ASSERT_TRUE(m_device.Open(kPort));
    EXPECT_TRUE(m_device.IsOpen());
    EXPECT_FALSE(m_device.IsLost());
    EXPECT_EQ(m_device.GetOpenError().kind, EOpenError::None);
    EXPECT_EQ(m_device.GetOpenPath(), m_folder.PathOf("COM12"));
    EXPECT_EQ(m_device.GetBaudRate(), 9600u);

    const std::vector<unsigned char> out = Bytes("$JI\r\n");
    EXPECT_TRUE(m_device.Write(out.data(), static_cast<int>(out.size())));
    EXPECT_EQ(m_pty.Receive(out.size()), out);

    OpenAndWaitFor(6, Bytes(">JI,1\n"));
    EXPECT_EQ(ReadAll(m_device, 100), Bytes(">JI,1\n"));
    EXPECT_EQ(m_device.GetReceivedTotal(), 6u);
}

TEST_F(CommDev2Line, OpenSetsRaw8N1At9600WithoutFlowControl)
{
    ASSERT_TRUE(m_device.Open(kPort));
    const SLineView view = ReadLineView(m_pty.GetMaster());
    ASSERT_TRUE(view.bOk);
    EXPECT_EQ(view.nOutputRate, 9600u);
    EXPECT_EQ(view.nInputRate, 9600u);
    EXPECT_EQ(view.nDataBits, 8);
    EXPECT_FALSE(view.bParity);
    EXPECT_FALSE(view.bTwoStopBits);
    EXPECT_FALSE(view.bHardwareFlow);
    EXPECT_FALSE(view.bSoftwareFlow);
    EXPECT_TRUE(view.bLocal);
    EXPECT_TRUE(view.bReceiver);
    EXPECT_FALSE(view.bCanonical);
    EXPECT_FALSE(view.bEcho);

    // Bytes that a cooked line would translate or swallow come through untouched.
    const std::vector<unsigned char> raw = {'\r', '\n', 0x03, 0x11, 0x13, 0x00, 0x7f, 0xff};
    OpenAndWaitFor(raw.size(), raw);
    EXPECT_EQ(ReadAll(m_device, 100), raw);
    EXPECT_TRUE(m_device.Write(raw.data(), static_cast<int>(raw.size())));
    EXPECT_EQ(m_pty.Receive(raw.size()), raw);
}

class ApplyBaudRate : public CommDev2Line, public ::testing::WithParamInterface<std::uint32_t>
{
};

TEST_P(ApplyBaudRate, IsSeenOnTheOtherSideWith8N1)
{
    const std::uint32_t nRate = GetParam();
    ASSERT_TRUE(m_device.Open(kPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(nRate));
    EXPECT_EQ(m_device.GetBaudRate(), nRate);
    const SLineView view = ReadLineView(m_pty.GetMaster());
    ASSERT_TRUE(view.bOk);
    EXPECT_EQ(view.nOutputRate, nRate);
    EXPECT_EQ(view.nInputRate, nRate);
    EXPECT_EQ(view.nDataBits, 8);
    EXPECT_FALSE(view.bParity);
    EXPECT_FALSE(view.bTwoStopBits);
    EXPECT_FALSE(view.bHardwareFlow);
    EXPECT_FALSE(view.bSoftwareFlow);

    // The line keeps its rate on the far side across a close; the next Open starts at 9600.
    m_device.Close();
    EXPECT_EQ(m_device.GetBaudRate(), 0u);
    ASSERT_TRUE(m_device.Open(kPort));
    EXPECT_EQ(ReadLineView(m_pty.GetMaster()).nOutputRate, 9600u);
    EXPECT_EQ(m_device.GetBaudRate(), 9600u);
}

INSTANTIATE_TEST_SUITE_P(StandardAndOther, ApplyBaudRate,
                         ::testing::Values(4800u, 19200u, 115200u, 250000u, 3000000u, 1234567u));

TEST_F(CommDev2Line, RefusedRateKeepsThePreviousOneAndReportsTheAskedOne)
{
    ASSERT_TRUE(m_device.Open(kPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(19200));
    // Rate 0 is a hang-up request to a tty, not a speed.
    EXPECT_FALSE(m_device.ApplyBaudRate(0));
    EXPECT_EQ(m_device.GetBaudRate(), 0u);
    EXPECT_EQ(ReadLineView(m_pty.GetMaster()).nOutputRate, 19200u);
    EXPECT_FALSE(m_device.IsLost());

    CCommDev2 closed;
    EXPECT_FALSE(closed.ApplyBaudRate(19200));
    EXPECT_EQ(closed.GetBaudRate(), 0u);
}

TEST_F(CommDev2Line, ReopenDiscardsUnreadBytes)
{
    ASSERT_TRUE(m_device.Open(kPort));
    OpenAndWaitFor(5, Bytes("stale"));
    ASSERT_TRUE(m_device.Open(kPort));
    EXPECT_EQ(m_device.GetReceivedTotal(), 0u);
    EXPECT_TRUE(ReadAll(m_device, 100).empty());

    OpenAndWaitFor(5, Bytes("fresh"));
    EXPECT_EQ(ReadAll(m_device, 100), Bytes("fresh"));
}

TEST_F(CommDev2Line, FullRingKeepsTheFirst4096BytesInOrder)
{
    ASSERT_TRUE(m_device.Open(kPort));
    const std::vector<unsigned char> sent = Pattern(5000);
    OpenAndWaitFor(5000, sent);
    EXPECT_EQ(m_device.GetReceivedTotal(), 5000u);

    const std::vector<unsigned char> got = ReadAll(m_device, 5000);
    EXPECT_EQ(got, std::vector<unsigned char>(sent.begin(), sent.begin() + 4096));
    EXPECT_TRUE(ReadAll(m_device, 5000).empty());

    // Once read, the ring has room again.
    OpenAndWaitFor(5003, Bytes("abc"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("abc"));
}

TEST_F(CommDev2Line, BytesWrappingTheRingComeOutInOrder)
{
    ASSERT_TRUE(m_device.Open(kPort));
    OpenAndWaitFor(3000, Pattern(3000));
    ASSERT_EQ(ReadAll(m_device, 3000), Pattern(3000));

    // 2000 more: the ring's end falls in the middle of them.
    OpenAndWaitFor(5000, Pattern(2000, 3000));
    EXPECT_EQ(ReadAll(m_device, 5000), Pattern(2000, 3000));

    // And again, taken in small reads that straddle the end.
    OpenAndWaitFor(8000, Pattern(3000, 5000));
    std::vector<unsigned char> pieces;
    for (std::vector<unsigned char> piece = ReadAll(m_device, 700); !piece.empty();
         piece = ReadAll(m_device, 700))
    {
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(pieces, Pattern(3000, 5000));
}

TEST_F(CommDev2Line, ReadWithoutRoomLeavesTheRingAlone)
{
    ASSERT_TRUE(m_device.Open(kPort));
    OpenAndWaitFor(3, Bytes("abc"));
    unsigned char buffer[8] = {};
    EXPECT_EQ(m_device.Read(buffer, 0), 0);
    EXPECT_EQ(m_device.Read(buffer, -5), 0);
    EXPECT_EQ(m_device.Read(nullptr, 8), 0);
    EXPECT_EQ(ReadAll(m_device, 8), Bytes("abc"));
}

TEST_F(CommDev2Line, EmptyWriteAndDoubleCloseAreHarmless)
{
    CCommDev2 never;
    never.Close();
    never.Close();
    EXPECT_FALSE(never.IsOpen());

    ASSERT_TRUE(m_device.Open(kPort));
    const unsigned char byte = 'x';
    EXPECT_TRUE(m_device.Write(&byte, 0));
    EXPECT_TRUE(m_device.Write(nullptr, 0));
    EXPECT_FALSE(m_device.Write(&byte, -1));
    EXPECT_TRUE(m_pty.ReceiveAvailable(50ms).empty());

    m_device.Close();
    m_device.Close();
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_FALSE(m_device.Write(&byte, 1));
    EXPECT_EQ(ReadAll(m_device, 8).size(), 0u);
    EXPECT_EQ(m_device.GetOpenPath(), "");
    // Closed and open again: the same port works.
    ASSERT_TRUE(m_device.Open(kPort));
    EXPECT_TRUE(m_device.Write(&byte, 1));
    EXPECT_EQ(m_pty.Receive(1), std::vector<unsigned char>{'x'});
}

TEST_F(CommDev2Line, WriteLargerThanTheDriverBufferGoesOutWhileTheOtherSideReads)
{
    ASSERT_TRUE(m_device.Open(kPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(3000000)); // 100000 bytes: 333 ms of line time
    const std::vector<unsigned char> block = Pattern(100000);
    std::vector<unsigned char> got;
    std::thread reader([&] { got = m_pty.Receive(block.size()); });
    const bool bOk = m_device.Write(block.data(), static_cast<int>(block.size()));
    reader.join();
    EXPECT_TRUE(bOk);
    EXPECT_EQ(got, block);
}

TEST_F(CommDev2Line, WriteThatIsNeverTakenEndsFalseAfterAboutASecond)
{
    ASSERT_TRUE(m_device.Open(kPort));
    // The line time is well inside the bound; only the unread far side holds the write up.
    ASSERT_TRUE(m_device.ApplyBaudRate(3000000));
    const std::vector<unsigned char> block = Pattern(200000);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_device.Write(block.data(), static_cast<int>(block.size())));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 5s);
    EXPECT_FALSE(m_device.IsLost());
}

// Bytes that the line could not carry within the bound are refused whole: never cut short.
TEST_F(CommDev2Line, WriteLongerThanTheBoundOnTheLineIsRefusedWhole)
{
    ASSERT_TRUE(m_device.Open(kPort));
    // 1200 bytes at 9600 baud need 1.25 s of line time; 900 bytes need 0.94 s.
    const std::vector<unsigned char> block = Pattern(1200);
    EXPECT_FALSE(m_device.Write(block.data(), static_cast<int>(block.size())));
    EXPECT_TRUE(m_pty.ReceiveAvailable(100ms).empty());
    EXPECT_TRUE(m_device.Write(block.data(), 900));
    EXPECT_EQ(m_pty.Receive(900), std::vector<unsigned char>(block.begin(), block.begin() + 900));
}

TEST_F(CommDev2Line, OtherSideClosingMarksThePortLostWithoutSpinning)
{
    const std::vector<int> before = ListThreadIds();
    ASSERT_TRUE(m_device.Open(kPort));
    OpenAndWaitFor(3, Bytes("abc"));

    m_pty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return m_device.IsLost(); }));
    EXPECT_TRUE(m_device.IsOpen());
    // What arrived before is still there, then nothing.
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("abc"));
    EXPECT_TRUE(ReadAll(m_device, 10).empty());

    const unsigned char byte = 'x';
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_device.Write(&byte, 1));
    EXPECT_LT(Clock::now() - start, 500ms); // at once, not after the write bound

    const auto cpuBefore = CpuTimeOfNewThreads(before);
    std::this_thread::sleep_for(1s);
    EXPECT_LT(CpuTimeOfNewThreads(before) - cpuBefore, 100ms);
    EXPECT_TRUE(m_device.IsLost());

    m_device.Close();
    EXPECT_FALSE(m_device.IsLost());
}

TEST_F(CommDev2Line, IdleEventThreadUsesNoCpu)
{
    const std::vector<int> before = ListThreadIds();
    ASSERT_TRUE(m_device.Open(kPort));
    const auto cpuBefore = CpuTimeOfNewThreads(before);
    std::this_thread::sleep_for(1s);
    EXPECT_LT(CpuTimeOfNewThreads(before) - cpuBefore, 100ms);
    // And it still wakes for data.
    OpenAndWaitFor(2, Bytes("ok"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("ok"));
}

TEST_F(CommDev2Line, ReadingWhileBytesStreamInLosesNothing)
{
    ASSERT_TRUE(m_device.Open(kPort));
    const std::vector<unsigned char> sent = Pattern(20000);
    std::thread sender([&] {
        // Slices, so that the reader keeps up and the ring never fills.
        for (std::size_t i = 0; i < sent.size(); i += 500)
        {
            m_pty.Send(std::vector<unsigned char>(sent.begin() + static_cast<long>(i),
                                                  sent.begin() + static_cast<long>(i + 500)));
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<unsigned char> got;
    const auto deadline = Clock::now() + 10s;
    while (got.size() < sent.size() && Clock::now() < deadline)
    {
        const std::vector<unsigned char> piece = ReadAll(m_device, 1024);
        got.insert(got.end(), piece.begin(), piece.end());
        if (piece.empty())
        {
            std::this_thread::sleep_for(200us);
        }
    }
    sender.join();
    EXPECT_EQ(got, sent);
}

TEST_F(CommDev2Line, PortHeldByAnotherOpenIsBusy)
{
    ASSERT_TRUE(m_device.Open(kPort));
    CCommDev2 second;
    EXPECT_FALSE(second.Open(kPort));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.GetOpenError().kind, EOpenError::Busy);
    EXPECT_EQ(second.GetOpenError().strDevicePath, m_folder.PathOf("COM12"));
    EXPECT_NE(second.GetOpenError().strOsText, "");

    // The failed open left the holder alone.
    OpenAndWaitFor(2, Bytes("hi"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("hi"));

    m_device.Close();
    EXPECT_TRUE(second.Open(kPort));
    EXPECT_EQ(second.GetOpenError().kind, EOpenError::None);
}

// Another program's hold on the line: its own descriptor with the lock and the exclusive flag,
// and input it has not read yet.
class CHolder
{
public:
    explicit CHolder(const std::string& strPath)
        : m_nFd(::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        if (m_nFd >= 0)
        {
            ::flock(m_nFd, LOCK_EX | LOCK_NB);
            ::ioctl(m_nFd, TIOCEXCL);
            termios raw{};
            ::tcgetattr(m_nFd, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(m_nFd, TCSANOW, &raw);
        }
    }
    ~CHolder()
    {
        if (m_nFd >= 0)
        {
            ::ioctl(m_nFd, TIOCNXCL);
            ::close(m_nFd);
        }
    }
    CHolder(const CHolder&) = delete;
    CHolder& operator=(const CHolder&) = delete;

    bool IsOk() const { return m_nFd >= 0; }
    int Unread() const
    {
        int nCount = -1;
        ::ioctl(m_nFd, FIONREAD, &nCount);
        return nCount;
    }
    bool IsExclusive() const
    {
        int nExclusive = 0;
        return ::ioctl(m_nFd, TIOCGEXCL, &nExclusive) == 0 && nExclusive != 0;
    }
    int Fd() const { return m_nFd; }

private:
    int m_nFd;
};

// A refused open must not act on a line that another program owns: no flush of its queues, no
// DTR drop, no clearing of its exclusive flag. The holder keeps every byte it has not read.
TEST_F(CommDev2Line, ARefusedOpenLeavesTheHoldersLineAlone)
{
    CHolder holder(m_pty.GetSlavePath());
    ASSERT_TRUE(holder.IsOk());
    ASSERT_TRUE(m_pty.Send(Pattern(500)));
    ASSERT_TRUE(WaitUntil([&] { return holder.Unread() == 500; })) << holder.Unread();
    termios before{};
    ASSERT_EQ(::tcgetattr(holder.Fd(), &before), 0);

    EXPECT_FALSE(m_device.Open(kPort));
    EXPECT_EQ(m_device.GetOpenError().kind, EOpenError::Busy);
    EXPECT_NE(m_device.GetOpenError().strHolder.find("pid " + std::to_string(::getpid())),
              std::string::npos)
        << "names the holder: '" << m_device.GetOpenError().strHolder << "'";

    EXPECT_EQ(holder.Unread(), 500) << "the holder's input was thrown away";
    EXPECT_TRUE(holder.IsExclusive()) << "the holder's exclusive flag was cleared";
    termios after{};
    ASSERT_EQ(::tcgetattr(holder.Fd(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

// The opens of a device node, as the kernel reports them (inotify).
class CNodeOpenWatch
{
public:
    explicit CNodeOpenWatch(const std::string& strPath)
        : m_nFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_nFd >= 0 && ::inotify_add_watch(m_nFd, strPath.c_str(), IN_OPEN) < 0)
        {
            ::close(m_nFd);
            m_nFd = -1;
        }
    }
    ~CNodeOpenWatch()
    {
        if (m_nFd >= 0)
        {
            ::close(m_nFd);
        }
    }
    CNodeOpenWatch(const CNodeOpenWatch&) = delete;
    CNodeOpenWatch& operator=(const CNodeOpenWatch&) = delete;

    bool IsOk() const { return m_nFd >= 0; }
    // Opens seen since the last call.
    int TakeOpens()
    {
        alignas(inotify_event) char buffer[4096];
        int nOpens = 0;
        for (ssize_t n; (n = ::read(m_nFd, buffer, sizeof buffer)) > 0;)
        {
            for (ssize_t i = 0; i < n;)
            {
                const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + i);
                nOpens += (pEvent->mask & IN_OPEN) != 0 ? 1 : 0;
                i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            }
        }
        return nOpens;
    }

private:
    int m_nFd;
};

// The kernel raises DTR and RTS when a tty is opened, and root gets past the exclusive flag: a
// refusal that came only after the open would already have toggled the holder's modem lines. A
// pseudo-terminal has no modem lines to watch, so what is watched is the open itself, which is
// what raises them: a refused open must never open the holder's node.
TEST_F(CommDev2Line, ARefusedOpenAsRootNeverOpensTheHoldersNode)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "needs root: for anyone else the kernel's exclusive flag refuses the "
                        "open itself";
    }
    std::optional<CHolder> holder(std::in_place, m_pty.GetSlavePath());
    ASSERT_TRUE(holder->IsOk());
    CNodeOpenWatch watch(m_pty.GetSlavePath());
    ASSERT_TRUE(watch.IsOk());

    EXPECT_FALSE(m_device.Open(kPort));
    EXPECT_EQ(m_device.GetOpenError().kind, EOpenError::Busy);
    EXPECT_NE(m_device.GetOpenError().strHolder, "");
    EXPECT_EQ(watch.TakeOpens(), 0) << "the refused open opened the holder's node";

    // The watch does see an open once the holder has gone.
    holder.reset();
    EXPECT_TRUE(m_device.Open(kPort));
    EXPECT_EQ(watch.TakeOpens(), 1);
}

// A port that another process took exclusively (root gets past the flag; the flag still says
// the port is taken) is busy too.
TEST_F(CommDev2Line, AnExclusiveFlagOfAnotherProgramMakesThePortBusy)
{
    const int nFd = ::open(m_pty.GetSlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(nFd, 0);
    ASSERT_EQ(::ioctl(nFd, TIOCEXCL), 0);
    const bool bOpened = m_device.Open(kPort);
    const EOpenError kind = m_device.GetOpenError().kind;
    ::ioctl(nFd, TIOCNXCL);
    ::close(nFd);
    if (::geteuid() != 0)
    {
        EXPECT_FALSE(bOpened); // the kernel refuses everyone but root
        return;
    }
    EXPECT_FALSE(bOpened);
    EXPECT_EQ(kind, EOpenError::Busy);
}

// While held, a close keeps the port: nobody can take it before the next open, and the line
// still sees what a close does (unread input gone, a new rate after the reopen).
TEST_F(CommDev2Line, AHeldPortStaysOursAcrossCloseAndReopen)
{
    m_device.HoldAcrossClose(true);
    ASSERT_TRUE(m_device.Open(kPort));
    OpenAndWaitFor(3, Bytes("old"));
    m_device.Close();
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_EQ(m_device.GetBaudRate(), 0u);

    CCommDev2 intruder;
    EXPECT_FALSE(intruder.Open(kPort)) << "the port was free between close and reopen";
    EXPECT_EQ(intruder.GetOpenError().kind, EOpenError::Busy);

    ASSERT_TRUE(m_device.Open(kPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(38400));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("")) << "bytes from before the close came back";
    EXPECT_EQ(ReadLineView(m_pty.GetMaster()).nOutputRate, 38400u);
    OpenAndWaitFor(3, Bytes("new"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("new"));

    // Ending the hold of a closed port lets it go.
    m_device.Close();
    EXPECT_FALSE(intruder.Open(kPort));
    m_device.HoldAcrossClose(false);
    EXPECT_TRUE(intruder.Open(kPort)) << intruder.GetOpenError().strOsText;
}

// A port held by another CCommDev2 named in a lock file is busy before anything is opened.
TEST(PortHolder, LockFilesNameTheirLiveHolderOnly)
{
    CTempFolder locks;
    SPortHolder holder;
    EXPECT_FALSE(FindUucpLockHolder("/dev/ttyUSB3", {locks.GetPath()}, holder));

    // A live process (the test's parent) in the ten-column form serial programs write.
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getppid()));
    ASSERT_TRUE(locks.WriteFile("LCK..ttyUSB3", pid));
    ASSERT_TRUE(FindUucpLockHolder("/dev/ttyUSB3", {locks.GetPath()}, holder));
    EXPECT_EQ(holder.nPid, static_cast<int>(::getppid()));
    EXPECT_EQ(DescribePortHolder(holder).rfind("held by ", 0), 0u);
    EXPECT_NE(DescribePortHolder(holder).find(", pid " + std::to_string(::getppid())),
              std::string::npos);

    // The device below /dev/pts takes '_' for '/'; our own lock and a dead one do not count.
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    ASSERT_TRUE(locks.WriteFile("LCK..pts_9", pid));
    EXPECT_FALSE(FindUucpLockHolder("/dev/pts/9", {locks.GetPath()}, holder));
    ASSERT_TRUE(locks.WriteFile("LCK..ttyS0", "  99999999\n"));
    EXPECT_FALSE(FindUucpLockHolder("/dev/ttyS0", {locks.GetPath()}, holder));
}

// The port's own settings come back when the device lets it go, held or not: a terminal used
// as the port is not left raw at 9600 baud.
TEST_F(CommDev2Line, LettingGoPutsThePortsOwnSettingsBack)
{
    const int nFd = ::open(m_pty.GetSlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(nFd, 0);
    termios own{};
    ASSERT_EQ(::tcgetattr(nFd, &own), 0);
    own.c_lflag |= ICANON | ECHO;
    own.c_iflag |= ICRNL;
    ::cfsetispeed(&own, B2400);
    ::cfsetospeed(&own, B2400);
    ASSERT_EQ(::tcsetattr(nFd, TCSANOW, &own), 0);
    ASSERT_EQ(::tcgetattr(nFd, &own), 0);

    for (const bool bHold : {false, true})
    {
        m_device.HoldAcrossClose(bHold);
        ASSERT_TRUE(m_device.Open(kPort));
        ASSERT_TRUE(m_device.ApplyBaudRate(19200));
        m_device.Close();
        if (bHold)
        {
            ASSERT_TRUE(m_device.Open(kPort));
            m_device.Close();
            m_device.HoldAcrossClose(false);
        }
        termios now{};
        ASSERT_EQ(::tcgetattr(nFd, &now), 0);
        EXPECT_EQ(now.c_iflag, own.c_iflag) << "held: " << bHold;
        EXPECT_EQ(now.c_oflag, own.c_oflag) << "held: " << bHold;
        EXPECT_EQ(now.c_cflag, own.c_cflag) << "held: " << bHold;
        EXPECT_EQ(now.c_lflag, own.c_lflag) << "held: " << bHold;
        EXPECT_EQ(::cfgetospeed(&now), B2400) << "held: " << bHold;
    }
    ::close(nFd);
}

TEST_F(CommDev2Line, DevicePathOpensWithoutTheMap)
{
    m_device.SetDevicePath(m_pty.GetSlavePath());
    ASSERT_TRUE(m_device.Open(0));
    EXPECT_EQ(m_device.GetOpenPath(), m_pty.GetSlavePath());
    OpenAndWaitFor(2, Bytes("ok"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("ok"));

    m_device.SetDevicePath("");
    EXPECT_EQ(m_device.GetDevicePath(), "");
    EXPECT_TRUE(m_device.Open(kPort));
    EXPECT_EQ(m_device.GetOpenPath(), m_folder.PathOf("COM12"));
}

// Under an ordinary user: the exclusive flag keeps others off while the device holds the port,
// and is cleared on Close so that a simulator's line can be used again.
int OpenAsUser(void* pContext)
{
    const int nFd = ::open(static_cast<const char*>(pContext), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (nFd >= 0)
    {
        ::close(nFd);
        return 0;
    }
    return errno == EBUSY ? 1 : 2;
}

TEST_F(CommDev2Line, CloseLetsOrdinaryUsersOpenTheLineAgain)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "needs root to act as another user";
    }
    ASSERT_EQ(::chmod(m_pty.GetSlavePath().c_str(), 0666), 0);
    char* pszPath = const_cast<char*>(m_pty.GetSlavePath().c_str());
    ASSERT_EQ(RunAsNobody(OpenAsUser, pszPath), 0) << "the line should be free before Open";

    ASSERT_TRUE(m_device.Open(kPort));
    EXPECT_EQ(RunAsNobody(OpenAsUser, pszPath), 1) << "others should get EBUSY while open";
    m_device.Close();
    EXPECT_EQ(RunAsNobody(OpenAsUser, pszPath), 0) << "the line should be free after Close";
}

// Open failures: the device stays closed, says why, and reads and writes nothing.
struct SOpenFailure
{
    const char* pszName;
    std::function<void(const CTempFolder&)> arrange; // puts COM7 (or nothing) into the map
    EOpenError kind;
    bool bHasPath;
};

// Readable test names in listings, instead of the bytes of the record.
void PrintTo(const SOpenFailure& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class OpenFailure : public PortFixture, public ::testing::WithParamInterface<SOpenFailure>
{
};

TEST_P(OpenFailure, LeavesTheDeviceClosedWithTheReason)
{
    GetParam().arrange(m_folder);
    CCommDev2 device;
    EXPECT_FALSE(device.Open(7));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.IsLost());
    EXPECT_EQ(device.GetOpenError().kind, GetParam().kind);
    EXPECT_EQ(device.GetOpenError().strDevicePath,
              GetParam().bHasPath ? m_folder.PathOf("COM7") : std::string());
    if (GetParam().bHasPath)
    {
        EXPECT_NE(device.GetOpenError().nOsError, 0);
        EXPECT_NE(device.GetOpenError().strOsText, "");
    }
    EXPECT_EQ(device.GetOpenPath(), "");
    EXPECT_EQ(device.GetBaudRate(), 0u);
    unsigned char buffer[4] = {'x'};
    EXPECT_EQ(device.Read(buffer, 4), 0);
    EXPECT_FALSE(device.Write(buffer, 1));

    // A failed open after a good one closes the good one.
    ASSERT_TRUE(device.Open(kPort));
    EXPECT_FALSE(device.Open(7));
    EXPECT_FALSE(device.IsOpen());
}

const SOpenFailure kOpenFailures[] = {
    {"NotInTheMap", [](const CTempFolder&) {}, EOpenError::NoSuchPort, false},
    {"LinkToAGoneDevice", [](const CTempFolder& f) { f.Link("COM7", "/dev/pts/no-such"); },
     EOpenError::NoSuchPort, true},
    {"PlainFile", [](const CTempFolder& f) { f.WriteFile("COM7", "not a tty"); },
     EOpenError::NotSerial, true},
    {"NotATty", [](const CTempFolder& f) { f.Link("COM7", "/dev/null"); }, EOpenError::NotSerial,
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& testCase) { return std::string(testCase.param.pszName); });

int OpenForbiddenFile(void* pContext)
{
    CCommDev2 device;
    device.SetDevicePath(static_cast<const char*>(pContext));
    return !device.Open(1) && device.GetOpenError().kind == EOpenError::PermissionDenied ? 0 : 1;
}

TEST(CommDev2Permission, ForbiddenDeviceIsPermissionDenied)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "needs root to act as another user";
    }
    CTempFolder folder;
    ASSERT_TRUE(folder.WriteFile("ttyForbidden"));
    ASSERT_EQ(::chmod(folder.GetPath().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.PathOf("ttyForbidden").c_str(), 0600), 0);
    std::string strPath = folder.PathOf("ttyForbidden");
    EXPECT_EQ(RunAsNobody(OpenForbiddenFile, strPath.data()), 0);

    // What to do about it on this system comes with the reason.
    CCommDev2 device;
    SOpenError error;
    error.kind = EOpenError::PermissionDenied;
    EXPECT_EQ(RunAsNobody(
                  [](void* pContext) {
                      CCommDev2 forbidden;
                      forbidden.SetDevicePath(static_cast<const char*>(pContext));
                      forbidden.Open(1);
                      return forbidden.GetOpenError().strAdvice.find("dialout") != std::string::npos
                                 ? 0
                                 : 1;
                  },
                  strPath.data()),
              0);
}
} // namespace
