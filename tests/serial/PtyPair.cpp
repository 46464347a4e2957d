/*
 * Provides the surroundings that the serial tests run in: a pseudo-terminal pair, a temporary
 * folder, a child process without privileges, and a measure of the CPU time of threads. The master
 * of the pair is non-blocking, so sending and receiving are loops that try the call first and then
 * poll for the time left until a deadline. Constructors do not throw on a failed system call but
 * leave a state to be asked for, an error text or an empty path. Descriptors and the folder are
 * released by the destructors.
 */
#include "PtyPair.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Time left as a poll time-out. The cast cuts off fractions, so one is added: with 0.4 ms left the
// result is 1, not 0, which would make the callers spin. Once the deadline is a full millisecond
// past, the result is 0 and poll returns at once.
int RemainingMs(Clock::time_point deadline)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms) + 1;
}
} // namespace

CPtyPair::CPtyPair()
{
    // O_NONBLOCK lets the loops below keep their deadlines, O_NOCTTY stops the terminal from
    // becoming the controlling one of the test, and O_CLOEXEC keeps it from programs that the test
    // starts.
    m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt. When one of these fails the master
    // may stay open, but m_nKeeper is still -1, so IsOk returns false and the destructor closes
    // the master.
    if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0)
    {
        m_strError = std::string("posix_openpt: ") + std::strerror(errno);
        return;
    }
    char name[128];
    if (::ptsname_r(m_nMaster, name, sizeof name) != 0)
    {
        m_strError = std::string("ptsname_r: ") + std::strerror(errno);
        return;
    }
    m_strSlave = name;
    m_nKeeper = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_nKeeper < 0)
    {
        m_strError = m_strSlave + ": " + std::strerror(errno);
    }
}

CPtyPair::~CPtyPair()
{
    CloseMaster();
    if (m_nKeeper >= 0)
    {
        ::close(m_nKeeper);
    }
}

void CPtyPair::CloseMaster()
{
    if (m_nMaster >= 0)
    {
        ::close(m_nMaster);
        // Lets a test close the master early: the destructor calls this again and must not close a
        // descriptor number that has been reused since. The keeper on the slave stays open.
        m_nMaster = -1;
    }
}

bool CPtyPair::Send(const std::vector<unsigned char>& bytes)
{
    // One deadline for the whole buffer; it does not start again with each part written.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    std::size_t nSent = 0;
    while (nSent < bytes.size())
    {
        const ssize_t n = ::write(m_nMaster, bytes.data() + nSent, bytes.size() - nSent);
        if (n > 0)
        {
            nSent += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN means that the queue of the terminal is full and EINTR that a signal came in;
        // both are tried again. Other errors end the sending.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
        {
            return false;
        }
        pollfd fd = {m_nMaster, POLLOUT, 0};
        // Zero means that the time ran out. A failed poll falls through to the next write, which
        // then decides.
        if (::poll(&fd, 1, RemainingMs(deadline)) == 0)
        {
            return false;
        }
    }
    return true;
}

bool CPtyPair::Send(const std::string& text)
{
    return Send(std::vector<unsigned char>(text.begin(), text.end()));
}

std::vector<unsigned char> CPtyPair::Receive(std::size_t nCount, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // Sized for the full count so that read can write straight into it; cut down at the end to
    // what came.
    std::vector<unsigned char> bytes(nCount);
    std::size_t nGot = 0;
    while (nGot < nCount)
    {
        const ssize_t n = ::read(m_nMaster, bytes.data() + nGot, nCount - nGot);
        if (n > 0)
        {
            nGot += static_cast<std::size_t>(n);
            continue;
        }
        // Saved at once, before later calls can change errno.
        const int nError = n < 0 ? errno : 0;
        // The clock is looked at only after a read that brought nothing, so bytes already waiting
        // are taken even with a time-out of zero.
        if (n == 0 || (nError != EAGAIN && nError != EINTR && nError != EIO) ||
            Clock::now() >= deadline)
        {
            break;
        }
        if (nError == EIO)
        {
            // Nobody has the slave open just now (a program under wine between its close and its
            // open). The master then polls as hung up at once, so rest instead of polling.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // The result of the poll is not needed, because the next read shows whether bytes came.
        pollfd fd = {m_nMaster, POLLIN, 0};
        ::poll(&fd, 1, RemainingMs(deadline));
    }
    bytes.resize(nGot);
    return bytes;
}

std::vector<unsigned char> CPtyPair::ReceiveAvailable(std::chrono::milliseconds quiet)
{
    std::vector<unsigned char> bytes;
    unsigned char chunk[4096];
    for (;;)
    {
        pollfd fd = {m_nMaster, POLLIN, 0};
        // The quiet time starts again for each chunk, so the call returns once nothing has come
        // for that long, not after a fixed total time. A hang-up without data left to read ends it
        // as well.
        if (::poll(&fd, 1, static_cast<int>(quiet.count())) <= 0 || (fd.revents & POLLIN) == 0)
        {
            return bytes;
        }
        const ssize_t n = ::read(m_nMaster, chunk, sizeof chunk);
        if (n <= 0)
        {
            return bytes;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

CTempFolder::CTempFolder()
{
    const char* pszBase = std::getenv("TMPDIR");
    std::string strTemplate =
        std::string(pszBase != nullptr && pszBase[0] != '\0' ? pszBase : "/tmp") +
        "/tarvold-serial-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template holds the real path afterwards.
    // On failure m_strPath stays empty, which keeps the destructor from deleting anything.
    if (::mkdtemp(strTemplate.data()) != nullptr)
    {
        m_strPath = strTemplate;
    }
}

CTempFolder::~CTempFolder()
{
    if (!m_strPath.empty())
    {
        // The overload with an error code does not throw, as a destructor must not. Links are
        // removed themselves, not what they point at.
        std::error_code error;
        std::filesystem::remove_all(m_strPath, error);
    }
}

bool CTempFolder::Link(const std::string& strName, const std::string& strTarget) const
{
    const std::filesystem::path path(PathOf(strName));
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // The target is not checked, so links to missing devices can be made. An existing name makes
    // the call fail, as does a parent folder that could not be created above.
    return ::symlink(strTarget.c_str(), path.c_str()) == 0;
}

bool CTempFolder::WriteFile(const std::string& strName, const std::string& strText) const
{
    const std::filesystem::path path(PathOf(strName));
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path);
    file << strText;
    return static_cast<bool>(file);
}

bool CTempFolder::MakeFolder(const std::string& strName) const
{
    std::error_code error;
    std::filesystem::create_directories(PathOf(strName), error);
    // A folder that exists already is no error.
    return !error;
}

int RunAsNobody(int (*fn)(void*), void* pContext)
{
    const uid_t nNobody = 65534;
    const pid_t nChild = ::fork();
    if (nChild < 0)
    {
        return -1;
    }
    if (nChild == 0)
    {
        // The order matters: groups and group id have to go first, because after the change of
        // user the process no longer has the right to change them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nNobody, nNobody, nNobody) != 0 ||
            ::setresuid(nNobody, nNobody, nNobody) != 0)
        {
            ::_exit(255);
        }
        ::_exit(fn(pContext) & 0xff);
    }
    int nStatus = 0;
    while (::waitpid(nChild, &nStatus, 0) < 0)
    {
        if (errno != EINTR)
        {
            return -1;
        }
    }
    // 255 is kept for a failed change of user. A result of 255 or -1 from fn therefore also comes
    // back as -1, and other results are cut to their low 8 bits.
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) == 255)
    {
        return -1;
    }
    return WEXITSTATUS(nStatus);
}

std::vector<int> ListThreadIds()
{
    std::vector<int> ids;
    DIR* pDir = ::opendir("/proc/self/task");
    if (pDir == nullptr)
    {
        return ids;
    }
    while (const dirent* pEntry = ::readdir(pDir))
    {
        // Skips "." and ".."; the other entries are named after thread ids.
        if (pEntry->d_name[0] != '.')
        {
            ids.push_back(std::atoi(pEntry->d_name));
        }
    }
    ::closedir(pDir);
    return ids;
}

std::chrono::milliseconds CpuTimeOfNewThreads(const std::vector<int>& before)
{
    const long nTicksPerSecond = ::sysconf(_SC_CLK_TCK);
    long long nTicks = 0;
    for (int nId : ListThreadIds())
    {
        if (std::find(before.begin(), before.end(), nId) != before.end())
        {
            continue;
        }
        std::ifstream stat("/proc/self/task/" + std::to_string(nId) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
        {
            continue; // ended meanwhile
        }
        // Fields after the command name (which may hold blanks) start with the state, field 3;
        // utime and stime are fields 14 and 15.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int nField = 3; nField <= 15 && (fields >> field); ++nField)
        {
            if (nField >= 14)
            {
                nTicks += std::atoll(field.c_str());
            }
        }
    }
    // Ticks are coarse: at 100 per second, 7 ticks give 70 ms, and less than one tick counts as 0.
    return std::chrono::milliseconds(nTicks * 1000 / nTicksPerSecond);
}
