// tarvold-ptypeer: the far end of a serial line for the Windows serial tests under wine.
//
//   tarvold-ptypeer --dosdevices DIR -- PROGRAM [ARGS...]
//
// Makes a pseudo-terminal, links it as DIR/com<N> (DIR is $WINEPREFIX/dosdevices, N the first
// free number from 20 on), so that a Windows program under wine opens it as \\.\COM<N>, and runs
// PROGRAM (wine with the test program) with TARVOLD_TEST_COM=<N> and TARVOLD_TEST_PEER=<port> in
// its environment. On that TCP port of 127.0.0.1 the test drives the line, one command per line,
// one answer line each ("OK ..." or "ERR <why>"); bytes travel as hex:
//   NEW                  a fresh pseudo-terminal behind com<N> (the previous one is closed)
//   SEND <hex>           writes the bytes to the master (all of them within 5 s)
//   RECV <count> <ms>    reads up to count bytes from the master, waiting up to ms for them
//   AVAIL <ms>           everything that arrives until the line has been quiet for ms
//   DROP                 closes the master, as a pulled cable takes the line away
//   LINE                 the slave's settings as the master sees them: output and input rate,
//                        data bits, then 0/1 for parity, two stop bits, hardware flow, software
//                        flow, CLOCAL, CREAD, canonical, echo
// Like the pseudo-terminal pair of the Linux tests it keeps a descriptor of its own on the slave,
// so that the line survives the program closing and opening it. It ends with PROGRAM's exit
// status (128 + the signal when PROGRAM was killed), removes the link, and takes PROGRAM with it
// when it is killed itself (a test's time-out).
#include "HexText.h"
#include "PtyPair.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kFirstCom = 20;
constexpr int kLastCom = 99;

// The pseudo-terminal behind com<N>: the pair of the Linux serial tests, linked as the COM port.
class CLine
{
public:
    bool Renew(const std::string& strLink, std::string& strError)
    {
        m_pPair = std::make_unique<CPtyPair>();
        if (!m_pPair->IsOk())
        {
            strError = m_pPair->GetError();
            return false;
        }
        // A new link beside the old one, then one rename: com<N> never points nowhere.
        const std::string strTemporary = strLink + ".new";
        ::unlink(strTemporary.c_str());
        if (::symlink(m_pPair->GetSlavePath().c_str(), strTemporary.c_str()) != 0 ||
            ::rename(strTemporary.c_str(), strLink.c_str()) != 0)
        {
            strError = strLink + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    CPtyPair& Pair() { return *m_pPair; }

    std::string DescribeLine() const
    {
        const SLineView view = ReadLineView(m_pPair->GetMaster());
        if (!view.bOk)
        {
            return std::string("ERR ") + std::strerror(errno);
        }
        char line[160];
        std::snprintf(line, sizeof line, "OK %u %u %d %d %d %d %d %d %d %d %d", view.nOutputRate,
                      view.nInputRate, view.nDataBits, view.bParity, view.bTwoStopBits,
                      view.bHardwareFlow, view.bSoftwareFlow, view.bLocal, view.bReceiver,
                      view.bCanonical, view.bEcho);
        return line;
    }

private:
    std::unique_ptr<CPtyPair> m_pPair;
};

// A decimal number that fills the whole text.
template <typename T>
bool ParseNumber(std::string_view text, T& value)
{
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && pEnd == text.data() + text.size();
}

std::string Handle(const std::string& strCommand, CLine& line, const std::string& strLink)
{
    const std::size_t nSpace = strCommand.find(' ');
    const std::string strVerb = strCommand.substr(0, nSpace);
    const std::string strRest = nSpace == std::string::npos ? "" : strCommand.substr(nSpace + 1);
    if (strVerb == "NEW")
    {
        std::string strError;
        return line.Renew(strLink, strError) ? "OK" : "ERR " + strError;
    }
    if (strVerb == "SEND")
    {
        std::vector<unsigned char> bytes;
        if (!FromHex(strRest, bytes))
        {
            return "ERR bad hex";
        }
        return line.Pair().Send(bytes) ? "OK" : "ERR not taken within 5 s";
    }
    if (strVerb == "RECV")
    {
        const std::size_t nSpace2 = strRest.find(' ');
        std::size_t nCount = 0;
        int nMs = 0;
        if (nSpace2 == std::string::npos ||
            !ParseNumber(std::string_view(strRest).substr(0, nSpace2), nCount) ||
            !ParseNumber(std::string_view(strRest).substr(nSpace2 + 1), nMs))
        {
            return "ERR RECV count ms";
        }
        return "OK " + ToHex(line.Pair().Receive(nCount, std::chrono::milliseconds(nMs)));
    }
    if (strVerb == "AVAIL")
    {
        int nMs = 0;
        if (!ParseNumber(strRest, nMs))
        {
            return "ERR AVAIL ms";
        }
        return "OK " + ToHex(line.Pair().ReceiveAvailable(std::chrono::milliseconds(nMs)));
    }
    if (strVerb == "DROP")
    {
        line.Pair().CloseMaster();
        return "OK";
    }
    if (strVerb == "LINE")
    {
        return line.DescribeLine();
    }
    return "ERR unknown command " + strVerb;
}

// Serves one connection until the test closes it (or the program ends).
void Serve(int nClient, CLine& line, const std::string& strLink, int nPidFd)
{
    std::string buffer;
    char chunk[65536];
    for (;;)
    {
        pollfd fds[2] = {{nClient, POLLIN, 0}, {nPidFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0 && fds[0].revents == 0)
        {
            return; // the program ended
        }
        const ssize_t n = ::read(nClient, chunk, sizeof chunk);
        if (n <= 0)
        {
            return;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t nEnd; (nEnd = buffer.find('\n')) != std::string::npos;)
        {
            std::string strCommand = buffer.substr(0, nEnd);
            buffer.erase(0, nEnd + 1);
            if (!strCommand.empty() && strCommand.back() == '\r')
            {
                strCommand.pop_back();
            }
            const std::string strAnswer = Handle(strCommand, line, strLink) + "\n";
            std::size_t nSent = 0;
            while (nSent < strAnswer.size())
            {
                const ssize_t nWritten =
                    ::write(nClient, strAnswer.data() + nSent, strAnswer.size() - nSent);
                if (nWritten <= 0)
                {
                    return;
                }
                nSent += static_cast<std::size_t>(nWritten);
            }
        }
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: tarvold-ptypeer --dosdevices DIR -- PROGRAM [ARGS...]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::string strDir;
    int nFirst = -1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--dosdevices") == 0 && i + 1 < argc)
        {
            strDir = argv[++i];
        }
        else if (std::strcmp(argv[i], "--") == 0)
        {
            nFirst = i + 1;
            break;
        }
        else
        {
            return Usage();
        }
    }
    if (strDir.empty() || nFirst < 0 || nFirst >= argc)
    {
        return Usage();
    }
    std::signal(SIGPIPE, SIG_IGN);

    // The first free number: a link made by another peer that runs at the same time is left
    // alone, a stale one (its terminal gone) is taken over.
    CLine line;
    std::string strLink;
    int nCom = 0;
    for (int n = kFirstCom; n <= kLastCom && nCom == 0; ++n)
    {
        const std::string strCandidate = strDir + "/com" + std::to_string(n);
        char target[256];
        const ssize_t nLength = ::readlink(strCandidate.c_str(), target, sizeof target - 1);
        if (nLength >= 0)
        {
            target[nLength] = '\0';
            if (::access(target, F_OK) == 0)
            {
                continue; // live
            }
        }
        // Claims the number: a placeholder that only one peer can create.
        const std::string strClaim = strCandidate + ".claim";
        const int nClaim = ::open(strClaim.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (nClaim < 0)
        {
            continue;
        }
        ::close(nClaim);
        strLink = strCandidate;
        std::string strError;
        if (!line.Renew(strLink, strError))
        {
            ::unlink(strClaim.c_str());
            std::fprintf(stderr, "tarvold-ptypeer: %s\n", strError.c_str());
            return 1;
        }
        nCom = n;
    }
    if (nCom == 0)
    {
        std::fprintf(stderr, "tarvold-ptypeer: no free COM number in %s\n", strDir.c_str());
        return 1;
    }
    auto cleanUp = [&] {
        ::unlink(strLink.c_str());
        ::unlink((strLink + ".claim").c_str());
    };

    const int nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t nAddressSize = sizeof address;
    if (nListen < 0 ||
        ::bind(nListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(nListen, 4) != 0 ||
        ::getsockname(nListen, reinterpret_cast<sockaddr*>(&address), &nAddressSize) != 0)
    {
        std::fprintf(stderr, "tarvold-ptypeer: no TCP port: %s\n", std::strerror(errno));
        cleanUp();
        return 1;
    }
    const std::string strPort = std::to_string(ntohs(address.sin_port));
    const std::string strCom = std::to_string(nCom);

    const pid_t nParent = ::getpid();
    const pid_t nChild = ::fork();
    if (nChild == 0)
    {
        // The program goes when the peer goes (killed at a test's time-out).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != nParent)
        {
            ::_exit(127);
        }
        ::setenv("TARVOLD_TEST_COM", strCom.c_str(), 1);
        ::setenv("TARVOLD_TEST_PEER", strPort.c_str(), 1);
        ::execvp(argv[nFirst], argv + nFirst);
        std::fprintf(stderr, "tarvold-ptypeer: %s: %s\n", argv[nFirst], std::strerror(errno));
        ::_exit(127);
    }
    if (nChild < 0)
    {
        cleanUp();
        return 1;
    }
    const int nPidFd = static_cast<int>(::syscall(SYS_pidfd_open, nChild, 0));

    for (;;)
    {
        pollfd fds[2] = {{nListen, POLLIN, 0}, {nPidFd, POLLIN, 0}};
        // Without a pidfd (old kernel) the child is looked at every 100 ms.
        const int nReady = ::poll(fds, nPidFd >= 0 ? 2 : 1, nPidFd >= 0 ? -1 : 100);
        if (nReady < 0 && errno != EINTR)
        {
            break;
        }
        int nStatus = 0;
        if (::waitpid(nChild, &nStatus, WNOHANG) == nChild)
        {
            cleanUp();
            return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
        }
        if (nReady > 0 && (fds[0].revents & POLLIN) != 0)
        {
            const int nClient = ::accept4(nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (nClient >= 0)
            {
                Serve(nClient, line, strLink, nPidFd);
                ::close(nClient);
            }
        }
    }
    int nStatus = 0;
    ::waitpid(nChild, &nStatus, 0);
    cleanUp();
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}
