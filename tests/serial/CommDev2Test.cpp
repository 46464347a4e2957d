// The serial port device on Linux: what only a Linux line shows (any rate, the exclusive claim
// and its holder, the port's own settings given back, permissions). The cases that every
// platform shares are in CommDev2LineTest.cpp.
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

class CommDev2Pty : public PortFixture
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

// Rates that only some drivers make: termios2 lets a Linux line run at any of them.
class CommDev2AnyRate : public CommDev2Pty, public ::testing::WithParamInterface<std::uint32_t>
{
};

TEST_P(CommDev2AnyRate, IsSeenOnTheOtherSideWith8N1)
{
    const std::uint32_t nRate = GetParam();
    ASSERT_TRUE(m_device.Open(kPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(nRate));
    EXPECT_EQ(m_device.GetBaudRate(), nRate);
    EXPECT_EQ(m_device.GetLineRate(), nRate);
    const SLineView view = ReadLineView(m_pty.GetMaster());
    ExpectRaw8N1(view, nRate);
    // No modem-control hang-ups, and the receiver on.
    EXPECT_TRUE(view.bLocal);
    EXPECT_TRUE(view.bReceiver);
}

INSTANTIATE_TEST_SUITE_P(OtherThanTheReceivers, CommDev2AnyRate,
                         ::testing::Values(250000u, 3000000u, 1234567u), [](const auto& testCase) {
                             return "At" + std::to_string(testCase.param);
                         });

TEST_F(CommDev2Pty, WriteLargerThanTheDriverBufferGoesOutWhileTheOtherSideReads)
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

TEST_F(CommDev2Pty, PortHeldByAnotherOpenIsBusy)
{
    ASSERT_TRUE(m_device.Open(kPort));
    CCommDev2 second;
    EXPECT_FALSE(second.Open(kPort));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.GetOpenError().kind, EOpenError::Busy);
    EXPECT_EQ(second.GetOpenError().strDevicePath, m_folder.PathOf("COM12"));
    EXPECT_NE(second.GetOpenError().strOsText, "");
    // The holder is this very process: never named as another program.
    EXPECT_TRUE(second.GetOpenError().bHeldHere);
    EXPECT_EQ(second.GetOpenError().strHolder, "held by this program itself");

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
TEST_F(CommDev2Pty, ARefusedOpenLeavesTheHoldersLineAlone)
{
    CHolder holder(m_pty.GetSlavePath());
    ASSERT_TRUE(holder.IsOk());
    ASSERT_TRUE(m_pty.Send(Pattern(500)));
    ASSERT_TRUE(WaitUntil([&] { return holder.Unread() == 500; })) << holder.Unread();
    termios before{};
    ASSERT_EQ(::tcgetattr(holder.Fd(), &before), 0);

    EXPECT_FALSE(m_device.Open(kPort));
    EXPECT_EQ(m_device.GetOpenError().kind, EOpenError::Busy);
    // The stand-in holder lives in this process, which the message never calls another program.
    EXPECT_EQ(m_device.GetOpenError().strHolder, "held by this program itself");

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
TEST_F(CommDev2Pty, ARefusedOpenAsRootNeverOpensTheHoldersNode)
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
TEST_F(CommDev2Pty, AnExclusiveFlagOfAnotherProgramMakesThePortBusy)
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
TEST_F(CommDev2Pty, AHeldPortStaysOursAcrossCloseAndReopen)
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
TEST_F(CommDev2Pty, LettingGoPutsThePortsOwnSettingsBack)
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

TEST_F(CommDev2Pty, CloseLetsOrdinaryUsersOpenTheLineAgain)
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
