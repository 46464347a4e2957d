/*
 * Creates a pseudo-terminal pair and moves bytes through its master side. Open obtains the master,
 * unlocks and opens the slave, and sets the slave to raw mode at the initial rate; Read and Write
 * then use the master. LineSpeed asks the master for the rates now set on the slave, with
 * QueryLineSpeedClassic as the termios fallback. Both descriptors are -1 while closed, and a
 * failed Open closes whatever it had opened.
 */
#include "PtyPort.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tsim
{

namespace
{

std::string OsError(const std::string& strStep)
{
    return strStep + ": " + std::strerror(errno);
}

// A rate outside this table gives B9600 without an error.
speed_t SpeedConstant(unsigned nRate)
{
    switch (nRate)
    {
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
    case 230400:
        return B230400;
    default:
        return B9600;
    }
}

// The B constants are codes and need not equal the rate, so they are mapped one by one; 0 stands
// for a code not listed.
unsigned SpeedValue(speed_t nSpeed)
{
    switch (nSpeed)
    {
    case B50:
        return 50;
    case B75:
        return 75;
    case B110:
        return 110;
    case B134:
        return 134;
    case B150:
        return 150;
    case B200:
        return 200;
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B1800:
        return 1800;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return 0;
    }
}

} // namespace

// Declared in LineSpeed.cpp, which cannot include <termios.h>.
bool QueryLineSpeedClassic(int nFd, SLineSpeed& speed)
{
    termios settings{};
    if (tcgetattr(nFd, &settings) != 0)
    {
        return false;
    }
    speed.nOut = SpeedValue(cfgetospeed(&settings));
    const unsigned nIn = SpeedValue(cfgetispeed(&settings));
    // A receive speed of 0 means that it follows the transmit speed.
    speed.nIn = nIn != 0 ? nIn : speed.nOut;
    return true;
}

CPtyPort::~CPtyPort()
{
    Close();
}

// Each failure builds its message before calling Close, because OsError reads errno and closing
// could change it.
bool CPtyPort::Open(unsigned nInitialRate, std::string& strError)
{
    Close();
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal, and O_NONBLOCK
    // makes reads and writes return at once.
    m_nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_nMaster < 0)
    {
        strError = OsError("posix_openpt");
        return false;
    }
    // The slave cannot be opened until it has been unlocked here.
    if (grantpt(m_nMaster) != 0 || unlockpt(m_nMaster) != 0)
    {
        strError = OsError("grantpt/unlockpt on the pseudo-terminal master");
        Close();
        return false;
    }
    char name[128];
    if (ptsname_r(m_nMaster, name, sizeof name) != 0)
    {
        strError = OsError("ptsname_r");
        Close();
        return false;
    }
    m_strSlavePath = name;
    // The slave is held open for the life of the port. On Linux, reads on the master fail with EIO
    // once the last slave descriptor closes, so this keeps the master usable while no other
    // program has the port open.
    m_nSlave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_nSlave < 0)
    {
        strError = OsError("open " + m_strSlavePath);
        Close();
        return false;
    }
    (void)fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);

    // Raw from the start: with the default cooked settings the slave would echo everything the
    // simulator writes straight back to it, and turn the PC's CR into LF.
    termios settings{};
    if (tcgetattr(m_nSlave, &settings) != 0)
    {
        strError = OsError("tcgetattr " + m_strSlavePath);
        Close();
        return false;
    }
    cfmakeraw(&settings);
    // CLOCAL ignores modem control lines, and CREAD enables reception.
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, SpeedConstant(nInitialRate));
    cfsetospeed(&settings, SpeedConstant(nInitialRate));
    if (tcsetattr(m_nSlave, TCSANOW, &settings) != 0)
    {
        strError = OsError("tcsetattr " + m_strSlavePath);
        Close();
        return false;
    }
    return true;
}

// Can be called repeatedly, since each descriptor is reset to -1 after closing. m_strSlavePath
// keeps the last name.
void CPtyPort::Close()
{
    if (m_nSlave >= 0)
    {
        close(m_nSlave);
        m_nSlave = -1;
    }
    if (m_nMaster >= 0)
    {
        close(m_nMaster);
        m_nMaster = -1;
    }
}

// Passes on the result of read: with nothing waiting that is -1 and errno EAGAIN, not an end of
// stream.
ssize_t CPtyPort::Read(void* pBuffer, std::size_t nLength)
{
    return read(m_nMaster, pBuffer, nLength);
}

ssize_t CPtyPort::Write(const void* pData, std::size_t nLength)
{
    return write(m_nMaster, pData, nLength);
}

// Both rates are 0 when the port is closed or the query fails.
SLineSpeed CPtyPort::LineSpeed() const
{
    SLineSpeed speed;
    if (m_nMaster >= 0 && !QueryLineSpeed(m_nMaster, speed))
    {
        speed = SLineSpeed{};
    }
    return speed;
}

// A program that set exclusive mode (TIOCEXCL) makes later opens fail with EBUSY. The mode belongs
// to the terminal, which the held slave keeps alive, so it would outlast that program unless
// cleared here.
void CPtyPort::ClearExclusive()
{
    if (m_nSlave >= 0)
    {
        (void)ioctl(m_nSlave, TIOCNXCL);
    }
}

} // namespace tsim
