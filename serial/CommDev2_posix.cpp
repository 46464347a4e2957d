// The serial port device on POSIX: termios for the line, flock and TIOCEXCL for exclusive use;
// its event thread polls the port (EventThread_posix.cpp).
#include "CommDev2.h"

#include "CommDev2State.h"
#include "EventThread_posix.h"
#include "LineControl.h"
#include "LineTime.h"
#include "PortHolder.h"
#include "Trace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDefaultRate = 9600;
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

std::string OpenAdvice(EOpenError kind)
{
    if (kind == EOpenError::PermissionDenied)
    {
        return "Add yourself to the dialout group (sudo usermod -aG dialout $USER), log out and "
               "in again, then try again.";
    }
    return std::string();
}

struct CCommDev2::SImpl : SCommDev2State
{
    int nFd = -1;
    std::unique_ptr<CEventThread> pEvents;

    // The port kept through a close while held (see HoldAcrossClose), and the settings it had
    // before it was first opened, put back when it is let go.
    int nHeldFd = -1;
    termios originalSettings{};
    bool bExclusiveSet = false;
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

    // Opens the device and makes it ours, or fails having touched nothing of the line: another
    // program's queued bytes, modem lines, settings and exclusive flag stay as they are.
    int Claim(const std::string& strPath);
    // Puts the port's own settings back and closes it.
    void LetGo(int nPortFd);
};

int CCommDev2::SImpl::Claim(const std::string& strPath)
{
    auto refuse = [&](int nNewFd, EOpenError kind, int nError) {
        if (nNewFd >= 0)
        {
            ::close(nNewFd); // only the descriptor: the line is not ours
        }
        Refuse(kind, nError);
        return -1;
    };
    auto refuseBusy = [&](int nNewFd, int nError) {
        SPortHolder holder;
        if (FindPortHolder(strPath, holder))
        {
            openError.strHolder = DescribePortHolder(holder);
            openError.bHeldHere = holder.bThisProcess;
        }
        return refuse(nNewFd, EOpenError::Busy, nError);
    };

    // The holder is looked for before the device is opened: opening a tty raises its DTR and
    // RTS, and root gets past the kernel's exclusive flag, so a refusal after the open would
    // already have toggled the modem lines of another program's line. A terminal program that
    // keeps a lock file may not lock the device itself; a program that locks it shows in the
    // kernel's lock list.
    SPortHolder holder;
    if (FindPortHolder(strPath, holder))
    {
        openError.strHolder = DescribePortHolder(holder);
        openError.bHeldHere = holder.bThisProcess;
        return refuse(-1, EOpenError::Busy, EBUSY);
    }
    const int nNewFd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nNewFd < 0)
    {
        const int nError = errno;
        return nError == EBUSY ? refuseBusy(-1, nError)
                               : refuse(-1, KindOfOpenError(nError), nError);
    }
    // The lock comes before anything that acts on the line, and closes the gap between the look
    // above and the open.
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

CCommDev2::CCommDev2()
    : m_pImpl(std::make_unique<SImpl>())
{
}

CCommDev2::~CCommDev2()
{
    HoldAcrossClose(false);
    Close();
}

SCommDev2State& CCommDev2::State()
{
    return *m_pImpl;
}

const SCommDev2State& CCommDev2::State() const
{
    return *m_pImpl;
}

bool CCommDev2::IsOpen() const
{
    return m_pImpl->nFd >= 0;
}

std::string CCommDev2::ToDevicePath(const std::string& strPath) const
{
    return strPath;
}

void CCommDev2::LetGoOfHeldPort()
{
    SImpl& impl = *m_pImpl;
    if (impl.nHeldFd >= 0)
    {
        impl.LetGo(impl.nHeldFd);
        impl.nHeldFd = -1;
    }
    impl.strHeldPath.clear();
}

bool CCommDev2::TakePort(const std::string& strPath)
{
    SImpl& impl = *m_pImpl;
    if (impl.nHeldFd >= 0)
    {
        impl.nFd = impl.nHeldFd; // ours all along
        impl.nHeldFd = -1;
        impl.strHeldPath.clear();
        return true;
    }
    impl.nFd = impl.Claim(strPath);
    return impl.nFd >= 0;
}

bool CCommDev2::SetUpLine()
{
    SImpl& impl = *m_pImpl;
    if (!ConfigurePort())
    {
        const int nError = impl.nConfigError;
        return FailOpen(nError == EINVAL || nError == ENOTTY || nError == 0 ? EOpenError::NotSerial
                                                                            : EOpenError::Other,
                        nError);
    }
    ::tcflush(impl.nFd, TCIOFLUSH);
    return true;
}

bool CCommDev2::StartReceiving()
{
    SImpl& impl = *m_pImpl;
    if (!impl.ring.Allocate())
    {
        return FailOpen(EOpenError::Other, ENOMEM);
    }
    impl.StartCounts();
    impl.pEvents =
        std::make_unique<CEventThread>(impl.nFd, impl, [&impl] { return impl.TakeLineErrors(); });
    int nError = 0;
    if (!impl.pEvents->Start(nError))
    {
        return FailOpen(EOpenError::Other, nError);
    }
    impl.receiveWait.store(EReceiveWait::Poll);
    return true;
}

bool CCommDev2::RaiseDtr()
{
    const int nDtr = TIOCM_DTR;
    if (::ioctl(m_pImpl->nFd, TIOCMBIS, &nDtr) != 0 && !IsNoModemLines(errno))
    {
        return FailOpen(EOpenError::Other, errno);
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
        // The driver kept a rate of its own: the line runs at what it reads back.
        const std::uint32_t nNow = ::GetLineRate(impl.nFd);
        if (nNow != 0)
        {
            impl.nLineRate = nNow;
        }
        return false;
    }
    impl.nLineRate = nBaudRate;
    return true;
}

bool CCommDev2::WriteToPort(const unsigned char* pData, int nLength)
{
    SImpl& impl = *m_pImpl;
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

void CCommDev2::ClosePort()
{
    SImpl& impl = *m_pImpl;
    impl.pEvents.reset(); // woken and joined before the port goes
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
    std::lock_guard<std::mutex> guard(impl.countsLock);
    impl.bHasCounts = false;
}
