#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
#include <ws2tcpip.h>

#include "HexText.h"
#include "PeerLine.h"

#include <cstdlib>
#include <sstream>

namespace
{
// The peer's answer; empty when it is not hex.
std::vector<unsigned char> BytesOf(const std::string& strAnswer)
{
    std::vector<unsigned char> bytes;
    if (!FromHex(strAnswer, bytes))
    {
        bytes.clear();
    }
    return bytes;
}

SOCKET AsSocket(std::uintptr_t n)
{
    return static_cast<SOCKET>(n);
}
} // namespace

CPeerLine::CPeerLine()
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
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(std::atoi(pszPort)));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    {
        m_strError = "cannot reach the peer on port " + std::string(pszPort) + ": error " +
                     std::to_string(::WSAGetLastError());
        if (s != INVALID_SOCKET)
        {
            ::closesocket(s);
        }
        return;
    }
    m_nSocket = static_cast<std::uintptr_t>(s);
}

CPeerLine::~CPeerLine()
{
    if (m_nSocket != kNoSocket)
    {
        ::closesocket(AsSocket(m_nSocket));
        ::WSACleanup();
    }
}

bool CPeerLine::Ask(const std::string& strCommand, std::string& strAnswer)
{
    if (m_nSocket == kNoSocket)
    {
        return false;
    }
    const std::string strLine = strCommand + "\n";
    std::size_t nSent = 0;
    while (nSent < strLine.size())
    {
        const int n = ::send(AsSocket(m_nSocket), strLine.data() + nSent,
                             static_cast<int>(strLine.size() - nSent), 0);
        if (n <= 0)
        {
            m_strError = "the peer went away";
            return false;
        }
        nSent += static_cast<std::size_t>(n);
    }
    // Every command ends within seconds on the peer's side; the socket's own time-out bounds the
    // wait in case the peer hangs.
    const DWORD nTimeoutMs = 30000;
    ::setsockopt(AsSocket(m_nSocket), SOL_SOCKET, SO_RCVTIMEO,
                 reinterpret_cast<const char*>(&nTimeoutMs), sizeof nTimeoutMs);
    std::size_t nEnd;
    while ((nEnd = m_strPending.find('\n')) == std::string::npos)
    {
        char chunk[65536];
        const int n = ::recv(AsSocket(m_nSocket), chunk, sizeof chunk, 0);
        if (n <= 0)
        {
            m_strError = "no answer from the peer";
            return false;
        }
        m_strPending.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string strLineIn = m_strPending.substr(0, nEnd);
    m_strPending.erase(0, nEnd + 1);
    if (strLineIn.rfind("OK", 0) != 0)
    {
        m_strError = strLineIn;
        return false;
    }
    strAnswer = strLineIn.size() > 3 ? strLineIn.substr(3) : std::string();
    return true;
}

bool CPeerLine::Renew()
{
    std::string strAnswer;
    return Ask("NEW", strAnswer);
}

bool CPeerLine::Send(const std::vector<unsigned char>& bytes)
{
    std::string strAnswer;
    return Ask("SEND " + ToHex(bytes), strAnswer);
}

std::vector<unsigned char> CPeerLine::Receive(std::size_t nCount, std::chrono::milliseconds timeout)
{
    std::string strAnswer;
    if (!Ask("RECV " + std::to_string(nCount) + " " + std::to_string(timeout.count()), strAnswer))
    {
        return {};
    }
    return BytesOf(strAnswer);
}

std::vector<unsigned char> CPeerLine::ReceiveAvailable(std::chrono::milliseconds quiet)
{
    std::string strAnswer;
    if (!Ask("AVAIL " + std::to_string(quiet.count()), strAnswer))
    {
        return {};
    }
    return BytesOf(strAnswer);
}

bool CPeerLine::CloseMaster()
{
    std::string strAnswer;
    return Ask("DROP", strAnswer);
}

SLineView CPeerLine::ReadLineView()
{
    SLineView view;
    std::string strAnswer;
    if (!Ask("LINE", strAnswer))
    {
        return view;
    }
    std::istringstream fields(strAnswer);
    int nFlags[8] = {};
    fields >> view.nOutputRate >> view.nInputRate >> view.nDataBits;
    for (int& nFlag : nFlags)
    {
        fields >> nFlag;
    }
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
