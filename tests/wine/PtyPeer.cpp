// tarvold-ptypeer: the far end of a serial line for the Windows serial tests under wine.
//
//   tarvold-ptypeer --dosdevices DIR [--preload LIB] -- PROGRAM [ARGS...]
//
// Makes a pseudo-terminal, links it as DIR/com<N> (DIR is $WINEPREFIX/dosdevices, N the first
// free number from 20 on), so that a Windows program under wine opens it as \\.\COM<N>, and runs
// PROGRAM (wine with the test program) with TARVOLD_TEST_COM=<N> and TARVOLD_TEST_PEER=<port> in
// its environment. With --preload, PROGRAM runs with LIB (tests/wine/LinePreload.c) in
// LD_PRELOAD and a control folder of the peer's own in TARVOLD_LINE_CONTROL, so that the line
// has modem lines, as a USB-serial adapter has, and can be pulled.
//
// On that TCP port of 127.0.0.1 the test drives the line, one command per line, one answer line
// each ("OK ..." or "ERR <why>"); bytes travel as hex:
//   NEW                  a fresh pseudo-terminal behind com<N> (the previous one is closed), and
//                        a fresh adapter: not pulled, no rate rounded
//   SEND <hex>           writes the bytes to the master (all of them within 5 s)
//   RECV <count> <ms>    reads up to count bytes from the master, waiting up to ms for them
//   AVAIL <ms>           everything that arrives until the line has been quiet for ms
//   DROP                 closes the master, as a pulled cable takes the line away
//   LINE                 the slave's settings as the master sees them: output and input rate,
//                        data bits, then 0/1 for parity, two stop bits, hardware flow, software
//                        flow, CLOCAL, CREAD, canonical, echo
// and, with --preload only (each answered once the program sees the change):
//   MODEM 1|0            the line has modem lines (WaitCommEvent can wait on it) or has none
//   PULL pulled|dead|no  the adapter is pulled (every call on it fails), or its driver keeps
//                        answering on a dead handle (reads and writes fail), or neither
//   ROUND <from> <to>    the adapter runs at <to> when set to <from> (ROUND 0 0: no rate is)
// Like the pseudo-terminal pair of the Linux tests it keeps a descriptor of its own on the slave,
// so that the line survives the program closing and opening it. It ends with PROGRAM's exit
// status (128 + the signal when PROGRAM was killed), removes the link and the control folder,
// and takes PROGRAM with it when it is killed itself (a test's time-out).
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
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kFirstCom = 20;
constexpr int kLastCom = 99;
// Longer than the coarse clock tick after which the line preload looks at its folder again.
constexpr auto kControlSeenAfter = std::chrono::milliseconds(20);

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

// The control folder of the line preload (tests/wine/LinePreload.c): what the adapter behind
// the line has and does, in files that the preload looks at while the program runs.
class CAdapter
{
public:
    CAdapter()
    {
        char folder[] = "/tmp/tarvold-line-XXXXXX";
        if (::mkdtemp(folder) != nullptr)
        {
            m_strFolder = folder;
        }
    }
    ~CAdapter()
    {
        if (!m_strFolder.empty())
        {
            for (const char* pszName : {"no-modem", "pulled", "dead", "round"})
            {
                ::unlink(PathOf(pszName).c_str());
            }
            ::rmdir(m_strFolder.c_str());
        }
    }
    CAdapter(const CAdapter&) = delete;
    CAdapter& operator=(const CAdapter&) = delete;

    bool IsOk() const { return !m_strFolder.empty(); }
    const std::string& Folder() const { return m_strFolder; }

    // A fresh adapter: not pulled, no rate rounded (whether it has modem lines stays).
    bool Renew() { return Pull("no") && Round(0, 0); }
    bool SetModemLines(bool bOn) { return Mark("no-modem", !bOn); }
    bool Pull(std::string_view mode)
    {
        if (mode != "pulled" && mode != "dead" && mode != "no")
        {
            return false;
        }
        return Mark("pulled", mode == "pulled") && Mark("dead", mode == "dead");
    }
    bool Round(unsigned nFrom, unsigned nTo)
    {
        if (nFrom == 0)
        {
            return Mark("round", false);
        }
        // Written beside and renamed, so that the preload never reads half of it.
        const std::string strTemporary = PathOf("round.new");
        FILE* pFile = std::fopen(strTemporary.c_str(), "we");
        const bool bWritten = pFile != nullptr && std::fprintf(pFile, "%u %u\n", nFrom, nTo) > 0;
        if (pFile != nullptr)
        {
            std::fclose(pFile);
        }
        return bWritten && ::rename(strTemporary.c_str(), PathOf("round").c_str()) == 0;
    }

private:
    std::string PathOf(const char* pszName) const { return m_strFolder + "/" + pszName; }
    // Creates the file (bPresent) or removes it.
    bool Mark(const char* pszName, bool bPresent)
    {
        const std::string strPath = PathOf(pszName);
        if (!bPresent)
        {
            return ::unlink(strPath.c_str()) == 0 || errno == ENOENT;
        }
        const int nFd = ::open(strPath.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (nFd < 0)
        {
            return false;
        }
        ::close(nFd);
        return true;
    }

    std::string m_strFolder;
};

// What the commands act on.
struct SPeer
{
    CLine line;
    std::string strLink;
    CAdapter* pAdapter = nullptr; // null without --preload
};

// A decimal number that fills the whole text.
template <typename T>
bool ParseNumber(std::string_view text, T& value)
{
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && pEnd == text.data() + text.size();
}

// The two numbers of "<a> <b>".
template <typename TFirst, typename TSecond>
bool ParsePair(std::string_view text, TFirst& first, TSecond& second)
{
    const std::size_t nSpace = text.find(' ');
    return nSpace != std::string_view::npos && ParseNumber(text.substr(0, nSpace), first) &&
           ParseNumber(text.substr(nSpace + 1), second);
}

std::string Answer(bool bOk, const char* pszWhy)
{
    return bOk ? "OK" : std::string("ERR ") + pszWhy;
}

// The commands on the adapter, which only a preloaded program has.
std::string HandleAdapter(const std::string& strVerb, std::string_view rest, CAdapter& adapter)
{
    if (strVerb == "MODEM")
    {
        return rest == "1" || rest == "0" ? Answer(adapter.SetModemLines(rest == "1"), "MODEM")
                                          : "ERR MODEM 1|0";
    }
    if (strVerb == "PULL")
    {
        return Answer(adapter.Pull(rest), "PULL pulled|dead|no");
    }
    unsigned nFrom = 0;
    unsigned nTo = 0;
    if (!ParsePair(rest, nFrom, nTo))
    {
        return "ERR ROUND from to";
    }
    return Answer(adapter.Round(nFrom, nTo), "ROUND");
}

std::string Handle(const std::string& strCommand, SPeer& peer)
{
    const std::size_t nSpace = strCommand.find(' ');
    const std::string strVerb = strCommand.substr(0, nSpace);
    const std::string_view rest = nSpace == std::string::npos
                                      ? std::string_view()
                                      : std::string_view(strCommand).substr(nSpace + 1);
    CPtyPair& pair = peer.line.Pair();
    if (strVerb == "NEW")
    {
        std::string strError;
        if (!peer.line.Renew(peer.strLink, strError))
        {
            return "ERR " + strError;
        }
        return Answer(peer.pAdapter == nullptr || peer.pAdapter->Renew(), "the adapter");
    }
    if (strVerb == "SEND")
    {
        std::vector<unsigned char> bytes;
        if (!FromHex(std::string(rest), bytes))
        {
            return "ERR bad hex";
        }
        return Answer(pair.Send(bytes), "not taken within 5 s");
    }
    if (strVerb == "RECV")
    {
        std::size_t nCount = 0;
        int nMs = 0;
        if (!ParsePair(rest, nCount, nMs))
        {
            return "ERR RECV count ms";
        }
        return "OK " + ToHex(pair.Receive(nCount, std::chrono::milliseconds(nMs)));
    }
    if (strVerb == "AVAIL")
    {
        int nMs = 0;
        if (!ParseNumber(rest, nMs))
        {
            return "ERR AVAIL ms";
        }
        return "OK " + ToHex(pair.ReceiveAvailable(std::chrono::milliseconds(nMs)));
    }
    if (strVerb == "DROP")
    {
        pair.CloseMaster();
        return "OK";
    }
    if (strVerb == "LINE")
    {
        return peer.line.DescribeLine();
    }
    if (strVerb == "MODEM" || strVerb == "PULL" || strVerb == "ROUND")
    {
        if (peer.pAdapter == nullptr)
        {
            return "ERR no adapter: the peer runs without --preload";
        }
        const std::string strAnswer = HandleAdapter(strVerb, rest, *peer.pAdapter);
        // The preload looks at its folder again every few milliseconds: the answer comes once
        // the program sees the change.
        std::this_thread::sleep_for(kControlSeenAfter);
        return strAnswer;
    }
    return "ERR unknown command " + strVerb;
}

bool WriteAll(int nFd, const std::string& strText)
{
    std::size_t nSent = 0;
    while (nSent < strText.size())
    {
        const ssize_t nWritten = ::write(nFd, strText.data() + nSent, strText.size() - nSent);
        if (nWritten <= 0)
        {
            return false;
        }
        nSent += static_cast<std::size_t>(nWritten);
    }
    return true;
}

// Serves one connection until the test closes it (or the program ends).
void Serve(int nClient, SPeer& peer, int nPidFd)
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
            if (!WriteAll(nClient, Handle(strCommand, peer) + "\n"))
            {
                return;
            }
        }
    }
}

struct SOptions
{
    std::string strDosDevices;
    std::string strPreload; // empty: no preload
    char** ppProgram = nullptr;
};

bool ParseArguments(int argc, char** argv, SOptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--dosdevices") == 0 && i + 1 < argc)
        {
            options.strDosDevices = argv[++i];
        }
        else if (std::strcmp(argv[i], "--preload") == 0 && i + 1 < argc)
        {
            options.strPreload = argv[++i];
        }
        else if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc)
        {
            options.ppProgram = argv + i + 1;
            return !options.strDosDevices.empty();
        }
        else
        {
            return false;
        }
    }
    return false;
}

// Links the line as the first free com<N> of the folder: a link made by another peer that runs
// at the same time is left alone, a stale one (its terminal gone) is taken over. 0 when there
// is none.
int ClaimComNumber(const std::string& strDir, SPeer& peer)
{
    for (int n = kFirstCom; n <= kLastCom; ++n)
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
        std::string strError;
        if (!peer.line.Renew(strCandidate, strError))
        {
            ::unlink(strClaim.c_str());
            std::fprintf(stderr, "tarvold-ptypeer: %s\n", strError.c_str());
            return 0;
        }
        peer.strLink = strCandidate;
        return n;
    }
    std::fprintf(stderr, "tarvold-ptypeer: no free COM number in %s\n", strDir.c_str());
    return 0;
}

// A listening socket on a free TCP port of 127.0.0.1; -1 when there is none.
int Listen(int& nPort)
{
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
        if (nListen >= 0)
        {
            ::close(nListen);
        }
        return -1;
    }
    nPort = ntohs(address.sin_port);
    return nListen;
}

// Runs the program with the line's COM number, the peer's port and the preload in its
// environment; -1 when it could not be started.
pid_t StartProgram(const SOptions& options, int nCom, int nPort, const CAdapter* pAdapter)
{
    const pid_t nParent = ::getpid();
    const pid_t nChild = ::fork();
    if (nChild != 0)
    {
        return nChild;
    }
    // The program goes when the peer goes (killed at a test's time-out).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != nParent)
    {
        ::_exit(127);
    }
    ::setenv("TARVOLD_TEST_COM", std::to_string(nCom).c_str(), 1);
    ::setenv("TARVOLD_TEST_PEER", std::to_string(nPort).c_str(), 1);
    if (pAdapter != nullptr)
    {
        ::setenv("LD_PRELOAD", options.strPreload.c_str(), 1);
        ::setenv("TARVOLD_LINE_CONTROL", pAdapter->Folder().c_str(), 1);
    }
    ::execvp(options.ppProgram[0], options.ppProgram);
    std::fprintf(stderr, "tarvold-ptypeer: %s: %s\n", options.ppProgram[0], std::strerror(errno));
    ::_exit(127);
}

int ExitStatusOf(int nStatus)
{
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
}

// Serves the test's connections until the program ends; its exit status.
int ServeUntilTheProgramEnds(int nListen, pid_t nChild, SPeer& peer)
{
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
            return ExitStatusOf(nStatus);
        }
        if (nReady > 0 && (fds[0].revents & POLLIN) != 0)
        {
            const int nClient = ::accept4(nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (nClient >= 0)
            {
                Serve(nClient, peer, nPidFd);
                ::close(nClient);
            }
        }
    }
    int nStatus = 0;
    ::waitpid(nChild, &nStatus, 0);
    return ExitStatusOf(nStatus);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: tarvold-ptypeer --dosdevices DIR [--preload LIB] -- PROGRAM [ARGS...]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    SOptions options;
    if (!ParseArguments(argc, argv, options))
    {
        return Usage();
    }
    std::signal(SIGPIPE, SIG_IGN);

    SPeer peer;
    std::unique_ptr<CAdapter> pAdapter;
    if (!options.strPreload.empty())
    {
        pAdapter = std::make_unique<CAdapter>();
        if (!pAdapter->IsOk())
        {
            std::fprintf(stderr, "tarvold-ptypeer: no control folder: %s\n", std::strerror(errno));
            return 1;
        }
        peer.pAdapter = pAdapter.get();
    }
    const int nCom = ClaimComNumber(options.strDosDevices, peer);
    if (nCom == 0)
    {
        return 1;
    }
    auto releaseCom = [&] {
        ::unlink(peer.strLink.c_str());
        ::unlink((peer.strLink + ".claim").c_str());
    };
    int nPort = 0;
    const int nListen = Listen(nPort);
    const pid_t nChild = nListen >= 0 ? StartProgram(options, nCom, nPort, pAdapter.get()) : -1;
    if (nChild < 0)
    {
        releaseCom();
        return 1;
    }
    const int nStatus = ServeUntilTheProgramEnds(nListen, nChild, peer);
    releaseCom();
    return nStatus;
}
