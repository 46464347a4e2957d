/*
 * Stands in for the far end of a serial line on Linux with a pseudo-terminal pair in this process.
 * The constructor links the pair's slave as COM12 in a temporary folder and points TARVOLD_PORTS
 * at it, so a peer must exist before the port is opened by number. Sending, receiving and reading
 * the settings all go to the pair's master side, while adapter-only requests are refused with a
 * reason.
 */
#include "LinePeer.h"

#include "PtyPair.h"

#include <cstdlib>
#include <sys/resource.h>

struct CLinePeer::SImpl
{
    // Both members live as long as the peer, so the link and the terminal it names stay usable
    // together.
    CPtyPair pty;
    CTempFolder folder;
    bool bOk = false;
};

namespace
{
constexpr int kCom = 12;
} // namespace

CLinePeer::CLinePeer()
    : m_pImpl(std::make_unique<SImpl>())
    , m_nCom(kCom)
{
    if (!m_pImpl->pty.IsOk())
    {
        m_strError = m_pImpl->pty.GetError();
    }
    else if (m_pImpl->folder.GetPath().empty() ||
             !m_pImpl->folder.Link("COM" + std::to_string(kCom), m_pImpl->pty.GetSlavePath()))
    {
        m_strError = "no TARVOLD_PORTS folder for COM" + std::to_string(kCom);
    }
    else
    {
        ::setenv("TARVOLD_PORTS", m_pImpl->folder.GetPath().c_str(), 1);
        // Set last: true means the terminal is open, the link exists and the variable is set.
        m_pImpl->bOk = true;
    }
}

// The variable belongs to the whole process, so keep one peer alive at a time: destroying one also
// ends the mapping of another.
CLinePeer::~CLinePeer()
{
    ::unsetenv("TARVOLD_PORTS");
}

bool CLinePeer::IsOk() const
{
    return m_pImpl->bOk;
}

std::string CLinePeer::ComPath() const
{
    return m_pImpl->folder.PathOf("COM" + std::to_string(kCom));
}

std::vector<std::pair<std::string, std::string>> CLinePeer::DevicePaths() const
{
    const std::string& strSlave = m_pImpl->pty.GetSlavePath();
    return {{strSlave, strSlave}};
}

bool CLinePeer::Renew(EReceiveWait wait)
{
    // Each test makes its own peer: the line is fresh already.
    return wait == EReceiveWait::Poll;
}

bool CLinePeer::Send(const std::vector<unsigned char>& bytes)
{
    return m_pImpl->pty.Send(bytes);
}

std::vector<unsigned char> CLinePeer::Receive(std::size_t nCount, std::chrono::milliseconds timeout)
{
    return m_pImpl->pty.Receive(nCount, timeout);
}

std::vector<unsigned char> CLinePeer::ReceiveAvailable(std::chrono::milliseconds quiet)
{
    return m_pImpl->pty.ReceiveAvailable(quiet);
}

bool CLinePeer::CloseMaster()
{
    m_pImpl->pty.CloseMaster();
    return true;
}

SLineView CLinePeer::ReadLineView()
{
    // The leading :: selects the free function that takes a descriptor; the member of the same
    // name would hide it.
    return ::ReadLineView(m_pImpl->pty.GetMaster());
}

bool CLinePeer::Pull(EPull)
{
    m_strError = "a pseudo-terminal is no adapter";
    return false;
}

bool CLinePeer::RoundRate(std::uint32_t, std::uint32_t)
{
    m_strError = "a pseudo-terminal takes every rate exactly";
    return false;
}

std::vector<SLineKind> LineKinds()
{
    return {{"Poll", EReceiveWait::Poll}};
}

std::vector<SOpenFailure> OpenFailures()
{
    // A plain file beside the program's own temporary folder; the folder goes with the program.
    static const CTempFolder folder;
    folder.WriteFile("not-a-port", "not a serial port");
    const std::string strFile = folder.PathOf("not-a-port");
    return {
        {"NotInTheMap", "", EOpenError::NoSuchPort, "", ""},
        {"GoneDevice", "/dev/pts/no-such", EOpenError::NoSuchPort, "/dev/pts/no-such", ""},
        {"PlainFile", strFile, EOpenError::NotSerial, strFile, ""},
        {"NotATty", "/dev/null", EOpenError::NotSerial, "/dev/null", ""},
    };
}

std::chrono::milliseconds ProcessCpuTime()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) {
        // Whole milliseconds, the rest cut off: 1 s and 250900 µs give 1250.
        return std::chrono::milliseconds(static_cast<long long>(t.tv_sec) * 1000 +
                                         t.tv_usec / 1000);
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::chrono::milliseconds IdleCpuAllowancePerSecond(EReceiveWait)
{
    // A tenth of one core, whichever wait is asked for.
    return std::chrono::milliseconds(100);
}
