#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
#include <ws2tcpip.h>

#include "HexText.h"
#include "LinePeer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The peer's answer; empty when it is not hex.
std::vector<unsigned char> BytesOf(const std::string& strAnswer)
{
    // FromHex keeps the pairs it decoded before a bad one: "0aZZ" fails with 0a already stored.
    // Clearing keeps such a partial result from passing as received data.
    std::vector<unsigned char> bytes;
    if (!FromHex(strAnswer, bytes))
    {
        bytes.clear();
    }
    return bytes;
}

const char* PullMode(CLinePeer::EPull how)
{
    return how == CLinePeer::EPull::Pulled ? "pulled" : "dead";
}
} // namespace

// The socket stays INVALID_SOCKET until a connection stands, and both IsOk and Ask test for that.
struct CLinePeer::SImpl
{
    SOCKET socket = INVALID_SOCKET;
    bool bStarted = false;  // WSAStartup succeeded
    std::string strPending; // received after the last answer line

    // One command, one answer line; the answer without "OK " (empty for a bare OK), or false
    // with the reason in strError.
    bool Ask(const std::string& strCommand, std::string& strAnswer, std::string& strError);
};

CLinePeer::CLinePeer()
    : m_pImpl(std::make_unique<SImpl>())
{
    const char* pszCom = std::getenv("TARVOLD_TEST_COM");
    const char* pszPort = std::getenv("TARVOLD_TEST_PEER");
    if (pszCom == nullptr || pszPort == nullptr)
    {
        m_strError = "no tarvold-ptypeer around this program (TARVOLD_TEST_COM and "
                     "TARVOLD_TEST_PEER are not set); ctest starts it";
        return;
    }
    m_nCom = std::atoi(pszCom);
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
    {
        m_strError = "WSAStartup failed";
        return;
    }
    // Recorded before the connection is tried, so the destructor balances WSAStartup with
    // WSACleanup even when connecting fails.
    m_pImpl->bStarted = true;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(std::atoi(pszPort)));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        // The message is built before closesocket, which could replace the error code that it
        // reports.
        m_strError = "cannot reach the peer on port " + std::string(pszPort) + ": error " +
                     std::to_string(::WSAGetLastError());
        if (s != INVALID_SOCKET)
        {
            ::closesocket(s);
        }
        return;
    }
    m_pImpl->socket = s;
}

CLinePeer::~CLinePeer()
{
    // The socket is closed first, while Winsock is still started.
    if (m_pImpl->socket != INVALID_SOCKET)
    {
        ::closesocket(m_pImpl->socket);
    }
    if (m_pImpl->bStarted)
    {
        ::WSACleanup();
    }
}

bool CLinePeer::IsOk() const
{
    return m_pImpl->socket != INVALID_SOCKET;
}

std::string CLinePeer::ComPath() const
{
    return "\\\\.\\COM" + std::to_string(m_nCom);
}

std::vector<std::pair<std::string, std::string>> CLinePeer::DevicePaths() const
{
    // --port takes COM<n> as well as the device path itself.
    const std::string strNumber = std::to_string(m_nCom);
    // Three spellings of one port, each expected to be reported as the full device path; for COM 7
    // they are \\.\COM7, COM7 and com7.
    return {{ComPath(), ComPath()}, {"COM" + strNumber, ComPath()}, {"com" + strNumber, ComPath()}};
}

// Commands and answers pair up by order alone, as no line carries an identifier, so a command must
// be finished before the next is sent. On failure strAnswer keeps its old value and strError holds
// either a local reason or the peer's whole answer line.
bool CLinePeer::SImpl::Ask(const std::string& strCommand, std::string& strAnswer,
                           std::string& strError)
{
    if (socket == INVALID_SOCKET)
    {
        strError = "no peer";
        return false;
    }
    const std::string strLine = strCommand + "\n";
    std::size_t nSent = 0;
    // send may accept only part of the line, so the loop continues from the first byte not yet
    // taken.
    while (nSent < strLine.size())
    {
        const int n =
            ::send(socket, strLine.data() + nSent, static_cast<int>(strLine.size() - nSent), 0);
        if (n <= 0)
        {
            strError = "the peer went away";
            return false;
        }
        nSent += static_cast<std::size_t>(n);
    }
    // Every command ends within seconds on the peer's side; the socket's own time-out bounds the
    // wait in case the peer hangs.
    const DWORD nTimeoutMs = 30000;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&nTimeoutMs),
                 sizeof nTimeoutMs);
    std::size_t nEnd;
    // TCP keeps no line boundaries: an answer can arrive in several chunks, and one longer than
    // the buffer always does. The search comes before recv, so a line already held in strPending
    // is used without waiting.
    while ((nEnd = strPending.find('\n')) == std::string::npos)
    {
        char chunk[65536];
        const int n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n <= 0)
        {
            strError = "no answer from the peer";
            return false;
        }
        strPending.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string strLineIn = strPending.substr(0, nEnd);
    // Removes the answer with its newline; anything behind it stays for the next call.
    strPending.erase(0, nEnd + 1);
    if (strLineIn.rfind("OK", 0) != 0)
    {
        strError = strLineIn;
        return false;
    }
    // Skips "OK" and the space: "OK 0a0d" gives "0a0d", while a bare "OK" of two characters gives
    // an empty answer.
    strAnswer = strLineIn.size() > 3 ? strLineIn.substr(3) : std::string();
    return true;
}

bool CLinePeer::Renew(EReceiveWait wait)
{
    std::string strAnswer;
    // A wait of another kind is refused before anything is sent, so the current line stays as it
    // is and m_strError is not updated.
    if ((wait != EReceiveWait::CommEvents && wait != EReceiveWait::Reads) ||
        !m_pImpl->Ask("NEW", strAnswer, m_strError))
    {
        return false;
    }
    // The two waits treat a refused MODEM command differently: CommEvents cannot do without modem
    // lines and fails, while Reads wants none and accepts the refusal.
    const bool bModem = wait == EReceiveWait::CommEvents;
    // Without the peer's preload the line is a bare pseudo-terminal: a port without modem
    // status, and nothing else.
    return m_pImpl->Ask(bModem ? "MODEM 1" : "MODEM 0", strAnswer, m_strError) || !bModem;
}

bool CLinePeer::Send(const std::vector<unsigned char>& bytes)
{
    std::string strAnswer;
    // Hex keeps a data byte 0a from ending the command line early; it is sent as the two
    // characters "0a".
    return m_pImpl->Ask("SEND " + ToHex(bytes), strAnswer, m_strError);
}

std::vector<unsigned char> CLinePeer::Receive(std::size_t nCount, std::chrono::milliseconds timeout)
{
    std::string strAnswer;
    // The time-out is passed on for the peer to apply. An empty result can mean that nothing came
    // or that the command failed.
    if (!m_pImpl->Ask("RECV " + std::to_string(nCount) + " " + std::to_string(timeout.count()),
                      strAnswer, m_strError))
    {
        return {};
    }
    return BytesOf(strAnswer);
}

std::vector<unsigned char> CLinePeer::ReceiveAvailable(std::chrono::milliseconds quiet)
{
    std::string strAnswer;
    if (!m_pImpl->Ask("AVAIL " + std::to_string(quiet.count()), strAnswer, m_strError))
    {
        return {};
    }
    return BytesOf(strAnswer);
}

bool CLinePeer::CloseMaster()
{
    std::string strAnswer;
    return m_pImpl->Ask("DROP", strAnswer, m_strError);
}

bool CLinePeer::Pull(EPull how)
{
    std::string strAnswer;
    return m_pImpl->Ask(std::string("PULL ") + PullMode(how), strAnswer, m_strError);
}

bool CLinePeer::RoundRate(std::uint32_t nFrom, std::uint32_t nTo)
{
    std::string strAnswer;
    return m_pImpl->Ask("ROUND " + std::to_string(nFrom) + " " + std::to_string(nTo), strAnswer,
                        m_strError);
}

SLineView CLinePeer::ReadLineView()
{
    // Starts with bOk false, which is what the caller gets when the peer does not answer.
    SLineView view;
    std::string strAnswer;
    if (!m_pImpl->Ask("LINE", strAnswer, m_strError))
    {
        return view;
    }
    std::istringstream fields(strAnswer);
    // Read as numbers so that any nonzero value counts as set. The answer holds eleven fields in a
    // fixed order: two rates, the data bits, then these eight flags.
    int nFlags[8] = {};
    fields >> view.nOutputRate >> view.nInputRate >> view.nDataBits;
    for (int& nFlag : nFlags)
    {
        fields >> nFlag;
    }
    // Once an extraction fails the later ones do nothing, so this single check after the last
    // field covers a short or malformed answer. The other fields mean something only when bOk is
    // true.
    view.bOk = static_cast<bool>(fields);
    view.bParity = nFlags[0] != 0;
    view.bTwoStopBits = nFlags[1] != 0;
    view.bHardwareFlow = nFlags[2] != 0;
    view.bSoftwareFlow = nFlags[3] != 0;
    view.bLocal = nFlags[4] != 0;
    view.bReceiver = nFlags[5] != 0;
    view.bCanonical = nFlags[6] != 0;
    view.bEcho = nFlags[7] != 0;
    return view;
}

std::vector<SLineKind> LineKinds()
{
    return {{"Events", EReceiveWait::CommEvents}, {"Reads", EReceiveWait::Reads}};
}

std::vector<SOpenFailure> OpenFailures()
{
    // A name of this process's own: the tests of both ways run at once, and one that holds the
    // file open would make the other's open fail as busy.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("tarvold-not-a-port-" + std::to_string(::GetCurrentProcessId()) + ".txt");
    std::ofstream(file) << "not a serial port";
    return {
        {"NoSuchComPort", "", EOpenError::NoSuchPort, "\\\\.\\COM250", "Device Manager"},
        {"PlainFile", file.string(), EOpenError::NotSerial, file.string(), ""},
        {"NulDevice", "NUL", EOpenError::NotSerial, "NUL", ""},
    };
}

std::chrono::milliseconds ProcessCpuTime()
{
    FILETIME created, exited, kernel, user;
    if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user) == 0)
    {
        // Zero stands for a failed query.
        return std::chrono::milliseconds(0);
    }
    // Joins the two 32-bit halves; the cast comes before the shift because the high half would
    // otherwise be shifted out of a 32-bit type.
    auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // FILETIME counts units of 100 ns, 10000 to a millisecond: 2500000 units give 250 ms.
    return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10000);
}

// The 300 ms for CommEvents leaves about four times the cost named below, yet is under a third of
// one core; a wait by reads gets 100 ms.
std::chrono::milliseconds IdleCpuAllowancePerSecond(EReceiveWait wait)
{
    // Wine serves a pending WaitCommEvent with a thread of its own that asks the wine server about
    // the port every millisecond: some 70 ms of CPU a second, the tool's event thread asleep.
    return std::chrono::milliseconds(wait == EReceiveWait::CommEvents ? 300 : 100);
}
