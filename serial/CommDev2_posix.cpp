// The serial port device on POSIX: termios for the line, poll() for the event thread, flock and
// TIOCEXCL for exclusive use.
#include "CommDev2.h"

#include "LineControl.h"
#include "LineTime.h"
#include "PortHolder.h"
#include "PortMap.h"
#include "ReceiveRing.h"
#include "Trace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDefaultRate = 9600;
// The event thread's reads stay one below the ring's size, as the ring is meant to take a whole
// read when it is empty.
constexpr std::size_t kReadLimit = CReceiveRing::kDefaultSize - 1;

std::string OsText(int nError)
{
    return std::generic_category().message(nError);
}

// The port is gone rather than merely unhappy: a pulled USB adapter, a hung-up pseudo-terminal.
bool IsGoneError(int nError)
{
    return nError == EIO || nError == ENXIO || nError == ENODEV;
}

// Modem-line calls that a pseudo-terminal (or a driver without modem lines) refuses.
bool IsNoModemLines(int nError)
{
    return nError == ENOTTY || nError == EINVAL;
}

EOpenError KindOfOpenError(int nError)
{
    switch (nError)
    {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return EOpenError::NoSuchPort;
    case EBUSY:
        return EOpenError::Busy;
    case EACCES:
    case EPERM:
        return EOpenError::PermissionDenied;
    default:
        return EOpenError::Other;
    }
}

int RemainingMs(Clock::time_point deadline)
{
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Round up so that a poll does not return a hair before the deadline and loop.
    return remaining < 0 ? 0 : static_cast<int>(remaining) + 1;
}
} // namespace

struct CCommDev2::SImpl
{
    int nFd = -1;
    int nWakeRead = -1; // the event thread polls it; Close writes to the other end
    int nWakeWrite = -1;
    std::thread thread;
    CReceiveRing ring;
    std::atomic<bool> bLost{false};
    std::atomic<std::uint64_t> nReceived{0};

    // The port kept through a close while held (see HoldAcrossClose), and the settings it had
    // before it was first opened, put back when it is let go.
    bool bHold = false;
    int nHeldFd = -1;
    std::string strHeldPath;
    termios originalSettings{};
    bool bExclusiveSet = false;

    std::uint32_t nBaudRate = 0; // asked for, reported by GetBaudRate
    std::uint32_t nLineRate = 0; // what the line runs at, for the line time of a write
    std::string strDevicePath;
    std::string strOpenPath;
    SOpenError openError;
    int nConfigError = 0; // why ConfigurePort failed, for Open's report

    // The driver's line-error counters as last read; the event thread and a failing Write both
    // take their movement.
    std::mutex countsLock;
    bool bHasCounts = false;
    SLineErrorCounts counts;

    // The counter movement since the last call (0 when the driver keeps none).
    unsigned TakeLineErrors()
    {
        std::lock_guard<std::mutex> guard(countsLock);
        SLineErrorCounts now;
        if (!bHasCounts || !ReadLineErrorCounts(nFd, now))
        {
            return 0;
        }
        const unsigned nFlags = LineErrorFlags(counts, now);
        counts = now;
        return nFlags;
    }

    void StartCounts()
    {
        std::lock_guard<std::mutex> guard(countsLock);
        bHasCounts = ReadLineErrorCounts(nFd, counts);
    }

    void MarkLost() { bLost.store(true); }

    // Opens the device and makes it ours, or fails having touched nothing of the line: another
    // program's queued bytes, modem lines, settings and exclusive flag stay as they are.
    int Claim(const std::string& strPath);
    // Puts the port's own settings back and closes it.
    void LetGo(int nPortFd);

    void EventLoop();
    // Reads everything the port has; false when the thread must end (port gone).
    bool Drain();
};

void CCommDev2::SImpl::EventLoop()
{
    pollfd fds[2] = {{nFd, POLLIN, 0}, {nWakeRead, POLLIN, 0}};
    for (;;)
    {
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            // Nothing sensible to wait on any more; the owner learns it through IsLost.
            TraceLine("<CE-%u>\n", static_cast<unsigned>(errno));
            MarkLost();
            return;
        }
        if (fds[1].revents != 0)
        {
            return; // Close
        }
        if (fds[0].revents == 0)
        {
            continue;
        }
        // Data may still come with a hang-up; take it before giving up on the port.
        if (!Drain())
        {
            return;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        {
            MarkLost();
            return;
        }
    }
}

bool CCommDev2::SImpl::Drain()
{
    unsigned char scratch[kReadLimit];
    TakeLineErrors(); // errors before this read are not this read's to report
    for (;;)
    {
        const ssize_t nRead = ::read(nFd, scratch, sizeof scratch);
        if (nRead > 0)
        {
            nReceived.fetch_add(static_cast<std::uint64_t>(nRead));
            ring.Store(scratch, static_cast<std::size_t>(nRead));
            continue;
        }
        if (nRead == 0)
        {
            MarkLost(); // with O_NONBLOCK, end of file means the line was hung up
            return false;
        }
        const int nError = errno;
        if (nError == EINTR)
        {
            continue;
        }
        if (nError == EAGAIN || nError == EWOULDBLOCK)
        {
            return true;
        }
        if (!IsGoneError(nError))
        {
            TraceLine("<CE-%u>\n", static_cast<unsigned>(nError));
            TraceLineErrors(TakeLineErrors());
        }
        // Whatever the reason, the same read would fail again at once; waiting on the port any
        // longer would only spin.
        MarkLost();
        return false;
    }
}

CCommDev2::CCommDev2()
    : m_pImpl(std::make_unique<SImpl>())
{
}

CCommDev2::~CCommDev2()
{
    HoldAcrossClose(false);
    Close();
}

void CCommDev2::HoldAcrossClose(bool bHold)
{
    SImpl& impl = *m_pImpl;
    impl.bHold = bHold;
    if (!bHold && impl.nHeldFd >= 0)
    {
        impl.LetGo(impl.nHeldFd);
        impl.nHeldFd = -1;
    }
}

int CCommDev2::SImpl::Claim(const std::string& strPath)
{
    auto refuse = [&](int nNewFd, EOpenError kind, int nError) {
        if (nNewFd >= 0)
        {
            ::close(nNewFd); // only the descriptor: the line is not ours
        }
        openError.kind = kind;
        openError.nOsError = nError;
        openError.strOsText = nError != 0 ? OsText(nError) : std::string();
        if (kind == EOpenError::PermissionDenied)
        {
            openError.strAdvice = "Add yourself to the dialout group (sudo usermod -aG dialout "
                                  "$USER), log out and in again, then try again.";
        }
        return -1;
    };
    auto refuseBusy = [&](int nNewFd, int nError) {
        SPortHolder holder;
        if (FindPortHolder(strPath, holder))
        {
            openError.strHolder = DescribePortHolder(holder);
        }
        return refuse(nNewFd, EOpenError::Busy, nError);
    };

    // A terminal program that keeps a lock file may not lock the device itself.
    SPortHolder holder;
    if (FindUucpLockHolder(strPath, holder))
    {
        openError.strHolder = DescribePortHolder(holder);
        return refuse(-1, EOpenError::Busy, 0);
    }
    const int nNewFd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nNewFd < 0)
    {
        const int nError = errno;
        return nError == EBUSY ? refuseBusy(-1, nError)
                               : refuse(-1, KindOfOpenError(nError), nError);
    }
    // The lock comes before anything that acts on the line. TIOCEXCL does not stop root, so the
    // lock is what keeps a second program off the port.
    if (::flock(nNewFd, LOCK_EX | LOCK_NB) != 0)
    {
        const int nError = errno;
        return nError == EWOULDBLOCK ? refuseBusy(nNewFd, nError)
                                     : refuse(nNewFd, EOpenError::Other, nError);
    }
    // Another program's exclusive flag (root gets past it) marks the port as taken as well.
    int nExclusive = 0;
    if (::ioctl(nNewFd, TIOCGEXCL, &nExclusive) == 0 && nExclusive != 0)
    {
        return refuseBusy(nNewFd, EBUSY);
    }
    if (::tcgetattr(nNewFd, &originalSettings) != 0)
    {
        const int nError = errno;
        return refuse(nNewFd,
                      nError == ENOTTY || nError == EINVAL ? EOpenError::NotSerial
                                                           : EOpenError::Other,
                      nError);
    }
    if (::ioctl(nNewFd, TIOCEXCL) != 0)
    {
        const int nError = errno;
        return refuse(nNewFd, EOpenError::Other, nError);
    }
    bExclusiveSet = true;
    return nNewFd;
}

void CCommDev2::SImpl::LetGo(int nPortFd)
{
    ::tcsetattr(nPortFd, TCSANOW, &originalSettings);
    if (bExclusiveSet)
    {
        // Lets a program that kept its own descriptor on the port (a simulator) be joined again
        // by an ordinary user.
        ::ioctl(nPortFd, TIOCNXCL);
        bExclusiveSet = false;
    }
    ::close(nPortFd);
}

bool CCommDev2::Open(int nPort)
{
    Close();
    SImpl& impl = *m_pImpl;
    impl.openError = SOpenError();
    impl.nReceived.store(0);
    impl.bLost.store(false);

    const std::string strPath =
        impl.strDevicePath.empty() ? ResolveComPort(nPort) : impl.strDevicePath;
    impl.openError.strDevicePath = strPath;
    if (impl.nHeldFd >= 0 && impl.strHeldPath != strPath)
    {
        impl.LetGo(impl.nHeldFd);
        impl.nHeldFd = -1;
    }
    auto fail = [&](EOpenError kind, int nError) {
        Close();
        impl.openError.kind = kind;
        impl.openError.nOsError = nError;
        impl.openError.strOsText = nError != 0 ? OsText(nError) : std::string();
        return false;
    };
    if (strPath.empty())
    {
        impl.openError.kind = EOpenError::NoSuchPort;
        return false;
    }

    if (impl.nHeldFd >= 0)
    {
        impl.nFd = impl.nHeldFd; // ours all along
        impl.nHeldFd = -1;
    }
    else
    {
        impl.nFd = impl.Claim(strPath);
        if (impl.nFd < 0)
        {
            return false;
        }
    }
    impl.strOpenPath = strPath;
    // From here on the port is ours: a failure closes it as any close does.
    if (!ConfigurePort())
    {
        const int nError = impl.nConfigError;
        return fail(nError == EINVAL || nError == ENOTTY || nError == 0 ? EOpenError::NotSerial
                                                                        : EOpenError::Other,
                    nError);
    }
    ::tcflush(impl.nFd, TCIOFLUSH);

    if (!impl.ring.Allocate())
    {
        return fail(EOpenError::Other, ENOMEM);
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        const int nError = errno;
        return fail(EOpenError::Other, nError);
    }
    impl.nWakeRead = wake[0];
    impl.nWakeWrite = wake[1];
    impl.StartCounts();
    try
    {
        impl.thread = std::thread([&impl] { impl.EventLoop(); });
    }
    catch (const std::system_error& error)
    {
        return fail(EOpenError::Other, error.code().value());
    }

    const int nDtr = TIOCM_DTR;
    if (::ioctl(impl.nFd, TIOCMBIS, &nDtr) != 0 && !IsNoModemLines(errno))
    {
        const int nError = errno;
        return fail(EOpenError::Other, nError);
    }
    return true;
}

bool CCommDev2::ConfigurePort()
{
    SImpl& impl = *m_pImpl;
    impl.nConfigError = 0;
    if (impl.nFd < 0)
    {
        impl.nConfigError = EBADF;
        return false;
    }
    termios settings;
    if (::tcgetattr(impl.nFd, &settings) != 0)
    {
        impl.nConfigError = errno;
        return false;
    }
    // Raw bytes both ways: no translation, no echo, no signals, no flow control.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                               ICRNL | IXON | IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(impl.nFd, TCSANOW, &settings) != 0)
    {
        impl.nConfigError = errno;
        return false;
    }
    // tcsetattr succeeds when any part of the settings took; check that the ones that matter did.
    termios now;
    if (::tcgetattr(impl.nFd, &now) != 0)
    {
        impl.nConfigError = errno;
        return false;
    }
    const tcflag_t nFrame = CSIZE | PARENB | CSTOPB | CRTSCTS;
    if ((now.c_cflag & nFrame) != CS8 || ::cfgetospeed(&now) != B9600 ||
        (now.c_iflag & (IXON | IXOFF)) != 0 || (now.c_lflag & ICANON) != 0)
    {
        impl.nConfigError = EINVAL;
        return false;
    }
    const int nRts = TIOCM_RTS;
    if (::ioctl(impl.nFd, TIOCMBIS, &nRts) != 0 && !IsNoModemLines(errno))
    {
        impl.nConfigError = errno;
        return false;
    }
    impl.nBaudRate = kDefaultRate;
    impl.nLineRate = kDefaultRate;
    return true;
}

bool CCommDev2::ApplyBaudRate(std::uint32_t nBaudRate)
{
    SImpl& impl = *m_pImpl;
    if (impl.nFd < 0)
    {
        return false;
    }
    impl.nBaudRate = nBaudRate;
    if (SetLineRate(impl.nFd, nBaudRate) != 0)
    {
        return false;
    }
    impl.nLineRate = nBaudRate;
    return true;
}

bool CCommDev2::Write(const unsigned char* pData, int nLength)
{
    SImpl& impl = *m_pImpl;
    if (impl.nFd < 0 || nLength < 0 || (pData == nullptr && nLength > 0))
    {
        return false;
    }
    if (nLength == 0)
    {
        return true;
    }
    if (impl.bLost.load())
    {
        return false;
    }
    // Bytes that the line cannot carry within the bound would time out on the way: refused
    // whole rather than cut short.
    if (LineTime(static_cast<std::size_t>(nLength), impl.nLineRate) > kWriteBound)
    {
        TraceLine("Other Write Error \n");
        return false;
    }
    const Clock::time_point deadline = Clock::now() + kWriteBound;

    int nWritten = 0;
    while (nWritten < nLength)
    {
        const ssize_t nDone =
            ::write(impl.nFd, pData + nWritten, static_cast<std::size_t>(nLength - nWritten));
        if (nDone >= 0)
        {
            nWritten += static_cast<int>(nDone);
            continue;
        }
        const int nError = errno;
        if (nError == EINTR)
        {
            continue;
        }
        if (nError != EAGAIN && nError != EWOULDBLOCK)
        {
            if (IsGoneError(nError))
            {
                impl.MarkLost();
            }
            TraceLine("Other Write Error \n");
            TraceLineErrors(impl.TakeLineErrors());
            return false;
        }
        pollfd fd = {impl.nFd, POLLOUT, 0};
        const int nReady = ::poll(&fd, 1, RemainingMs(deadline));
        if (nReady == 0 || Clock::now() >= deadline)
        {
            // The far end stopped taking bytes. What the driver still holds would go out after
            // the caller has given up on the write.
            ::tcflush(impl.nFd, TCOFLUSH);
            TraceLine("<CE-%u>\n", static_cast<unsigned>(ETIMEDOUT));
            TraceLineErrors(impl.TakeLineErrors());
            return false;
        }
        if (nReady > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        {
            impl.MarkLost();
            TraceLine("Other Write Error \n");
            return false;
        }
    }
    return true;
}

int CCommDev2::Read(unsigned char* pBuffer, int nLimit)
{
    SImpl& impl = *m_pImpl;
    if (impl.nFd < 0 || nLimit <= 0 || pBuffer == nullptr)
    {
        return 0;
    }
    return static_cast<int>(impl.ring.Take(pBuffer, static_cast<std::size_t>(nLimit)));
}

std::uint32_t CCommDev2::GetBaudRate() const
{
    return m_pImpl->nFd >= 0 ? m_pImpl->nBaudRate : 0;
}

std::uint32_t CCommDev2::GetLineRate() const
{
    return m_pImpl->nFd >= 0 ? m_pImpl->nLineRate : 0;
}

void CCommDev2::Close()
{
    SImpl& impl = *m_pImpl;
    if (impl.thread.joinable())
    {
        const unsigned char nWake = 1;
        // The pipe is empty and new, so this write cannot block or fall short.
        while (::write(impl.nWakeWrite, &nWake, 1) < 0 && errno == EINTR)
        {
        }
        impl.thread.join();
    }
    if (impl.nFd >= 0)
    {
        const int nDtr = TIOCM_DTR;
        ::ioctl(impl.nFd, TIOCMBIC, &nDtr);
        ::tcflush(impl.nFd, TCIOFLUSH);
        if (impl.bHold)
        {
            impl.nHeldFd = impl.nFd;
            impl.strHeldPath = impl.strOpenPath;
        }
        else
        {
            impl.LetGo(impl.nFd);
        }
        impl.nFd = -1;
    }
    for (int* pFd : {&impl.nWakeRead, &impl.nWakeWrite})
    {
        if (*pFd >= 0)
        {
            ::close(*pFd);
            *pFd = -1;
        }
    }
    impl.ring.Release();
    impl.bLost.store(false);
    impl.nBaudRate = 0;
    impl.nLineRate = 0;
    impl.strOpenPath.clear();
    {
        std::lock_guard<std::mutex> guard(impl.countsLock);
        impl.bHasCounts = false;
    }
}

bool CCommDev2::IsOpen() const
{
    return m_pImpl->nFd >= 0;
}

bool CCommDev2::IsLost() const
{
    return m_pImpl->bLost.load();
}

std::uint64_t CCommDev2::GetReceivedTotal() const
{
    return m_pImpl->nReceived.load();
}

const SOpenError& CCommDev2::GetOpenError() const
{
    return m_pImpl->openError;
}

void CCommDev2::SetDevicePath(const std::string& strPath)
{
    m_pImpl->strDevicePath = strPath;
}

const std::string& CCommDev2::GetDevicePath() const
{
    return m_pImpl->strDevicePath;
}

std::string CCommDev2::GetOpenPath() const
{
    return m_pImpl->strOpenPath;
}
