/*
 * Moves bytes over a terminal through one non-blocking descriptor, with poll supplying the waits.
 * Open has to succeed first, because the transfer calls work on the descriptor it stores. The
 * timed readers take what is already waiting, then alternate between poll and ReadAvailable until
 * their condition holds, the deadline passes or the other side hangs up. They return the bytes
 * gathered so far in all three cases, so a caller must look at the text to learn which it was.
 */
#include "PtyClient.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// Rates outside this table give B0, which termios defines as a hang-up and not as a speed, so
// callers pass a listed rate.
speed_t SpeedConstant(unsigned nRate)
{
    switch (nRate)
    {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// Clamps at 0 because poll takes a negative timeout as "wait forever". Fractions of a millisecond
// are cut off, so 0.9 ms left already counts as expired.
int MsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

CPtyClient::~CPtyClient()
{
    Close();
}

bool CPtyClient::Open(const std::string& strPath, unsigned nRate, bool bExclusive)
{
    Close();
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal;
    // O_NONBLOCK lets ReadAvailable return once nothing is waiting.
    m_nFd = open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_nFd < 0)
    {
        return false;
    }
    if (bExclusive)
    {
        ioctl(m_nFd, TIOCEXCL);
    }
    if (!SetRate(nRate))
    {
        Close();
        return false;
    }
    tcflush(m_nFd, TCIFLUSH);
    return true;
}

bool CPtyClient::SetRate(unsigned nRate)
{
    termios settings{};
    if (tcgetattr(m_nFd, &settings) != 0)
    {
        return false;
    }
    cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, SpeedConstant(nRate));
    cfsetospeed(&settings, SpeedConstant(nRate));
    // TCSANOW applies the speed at once and discards no queued bytes, so a test can change rate in
    // the middle of a stream.
    return tcsetattr(m_nFd, TCSANOW, &settings) == 0;
}

void CPtyClient::Close()
{
    if (m_nFd >= 0)
    {
        close(m_nFd);
        m_nFd = -1;
    }
}

bool CPtyClient::Write(const std::string& strBytes)
{
    std::size_t nDone = 0;
    // One deadline covers the whole string, however many partial writes it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (nDone < strBytes.size())
    {
        const ssize_t n = write(m_nFd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (n > 0)
        {
            nDone += std::size_t(n);
            continue;
        }
        // EAGAIN means the terminal is full and EINTR that a signal came in; both lead to another
        // try.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
        {
            return false;
        }
        if (MsLeft(deadline) == 0)
        {
            return false;
        }
        pollfd fd{m_nFd, POLLOUT, 0};
        poll(&fd, 1, MsLeft(deadline));
    }
    return true;
}

std::string CPtyClient::ReadAvailable()
{
    std::string strOut;
    char buffer[4096];
    while (true)
    {
        const ssize_t n = read(m_nFd, buffer, sizeof buffer);
        // End of file, an empty queue and a read error all end the loop alike.
        if (n <= 0)
        {
            return strOut;
        }
        strOut.append(buffer, std::size_t(n));
    }
}

std::string CPtyClient::ReadCount(std::size_t nCount, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    std::string strOut = ReadAvailable();
    while (strOut.size() < nCount && MsLeft(deadline) > 0)
    {
        pollfd fd{m_nFd, POLLIN, 0};
        // A hung-up terminal makes poll return immediately, so without this exit the loop would
        // spin until the deadline.
        if (poll(&fd, 1, MsLeft(deadline)) > 0 && (fd.revents & POLLIN) == 0)
        {
            break; // hang-up
        }
        strOut += ReadAvailable();
    }
    return strOut;
}

std::string CPtyClient::ReadUntil(const std::string& strWanted, int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    std::string strOut = ReadAvailable();
    // Searching all the text gathered so far finds a match split over two reads. Bytes that follow
    // the match are returned too.
    while (strOut.find(strWanted) == std::string::npos && MsLeft(deadline) > 0)
    {
        pollfd fd{m_nFd, POLLIN, 0};
        if (poll(&fd, 1, MsLeft(deadline)) > 0 && (fd.revents & POLLIN) == 0)
        {
            break;
        }
        strOut += ReadAvailable();
    }
    return strOut;
}

std::string CPtyClient::ReadFor(int nMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    std::string strOut = ReadAvailable();
    while (MsLeft(deadline) > 0)
    {
        pollfd fd{m_nFd, POLLIN, 0};
        if (poll(&fd, 1, MsLeft(deadline)) > 0 && (fd.revents & POLLIN) == 0)
        {
            break;
        }
        strOut += ReadAvailable();
    }
    return strOut;
}

bool CPtyClient::WaitHangUp(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (MsLeft(deadline) > 0)
    {
        pollfd fd{m_nFd, POLLIN, 0};
        if (poll(&fd, 1, MsLeft(deadline)) > 0)
        {
            if (fd.revents & (POLLHUP | POLLERR))
            {
                return true;
            }
            // Waiting input is read and dropped, or poll would keep returning at once. Later reads
            // will not see these bytes.
            char buffer[256];
            const ssize_t n = read(m_nFd, buffer, sizeof buffer);
            if (n < 0 && errno == EIO)
            {
                return true;
            }
        }
    }
    return false;
}
