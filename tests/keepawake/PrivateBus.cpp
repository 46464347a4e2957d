/*
 * Starts a D-Bus daemon of the test's own in a fresh temporary folder and points
 * DBUS_SYSTEM_BUS_ADDRESS at it for the object's lifetime. The daemon prints its address into a
 * pipe, and reading that line also tells that it is up. The destructor restores the variable, ends
 * the daemon and removes the folder, in that order. The environment belongs to the whole process,
 * so nested objects must end in reverse order.
 */
#include "PrivateBus.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The open policy lets a test's client own a well-known name such as org.freedesktop.login1, which
// a real system bus keeps for its service.
const char* const kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@DIR@/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The first line the daemon prints (its address), or empty when none came in time.
std::string ReadLine(int nFd, std::chrono::milliseconds timeout)
{
    // One deadline covers all the reads, so output that trickles in cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string strLine;
    while (strLine.find('\n') == std::string::npos)
    {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
        pollfd fd{nFd, POLLIN, 0};
        if (nLeft <= 0 || poll(&fd, 1, static_cast<int>(nLeft)) <= 0)
        {
            return std::string();
        }
        char buffer[256];
        const ssize_t nRead = read(nFd, buffer, sizeof buffer);
        // Zero means that every write end is closed, as when the daemon exits before it prints a
        // line.
        if (nRead <= 0)
        {
            return std::string();
        }
        strLine.append(buffer, static_cast<std::size_t>(nRead));
    }
    return strLine.substr(0, strLine.find('\n'));
}
} // namespace

CPrivateBus::CPrivateBus()
{
    std::string strPattern =
        (std::filesystem::temp_directory_path() / "tarvold-bus-XXXXXX").string();
    // mkdtemp replaces the X's in place, so strPattern then holds the name of the folder made.
    if (mkdtemp(strPattern.data()) == nullptr)
    {
        throw std::runtime_error("cannot make a folder for the test's bus");
    }
    m_strDir = strPattern;
    std::string strConfig = kConfig;
    strConfig.replace(strConfig.find("@DIR@"), 5, m_strDir);
    const std::string strConfigPath = m_strDir + "/bus.conf";
    std::ofstream(strConfigPath) << strConfig;

    int fds[2];
    // Close-on-exec keeps both original ends out of the daemon. The copy that dup2 puts on its
    // standard output does not inherit the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        throw std::runtime_error("cannot make a pipe for the test's bus");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Its complaints (it cannot raise its file limit in a container) go to a log of its own.
    const std::string strLogPath = m_strDir + "/daemon.log";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, strLogPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string strConfigArg = "--config-file=" + strConfigPath;
    // With --nofork the spawned process is the daemon itself, so m_nPid is the one to signal and
    // wait for.
    const char* argv[] = {TARVOLD_DBUS_DAEMON, strConfigArg.c_str(), "--nofork",
                          "--nopidfile",       "--print-address",    nullptr};
    const int nSpawn = posix_spawn(&m_nPid, TARVOLD_DBUS_DAEMON, &actions, nullptr,
                                   const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before the read, or a daemon that dies early would give no
    // end of file and cost the full 10 seconds.
    close(fds[1]);
    if (nSpawn != 0)
    {
        close(fds[0]);
        // After a failed spawn the pid's value is unspecified.
        m_nPid = -1;
        throw std::runtime_error(std::string("cannot start ") + TARVOLD_DBUS_DAEMON);
    }
    m_strAddress = ReadLine(fds[0], std::chrono::seconds(10));
    close(fds[0]);
    if (m_strAddress.empty())
    {
        std::ifstream log(strLogPath);
        const std::string strLog((std::istreambuf_iterator<char>(log)),
                                 std::istreambuf_iterator<char>());
        throw std::runtime_error("the test's bus did not say its address: " + strLog);
    }
    if (const char* pszOld = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
    {
        // Copied before setenv, which may invalidate the pointer from getenv. Left unset when
        // there was no variable, so the destructor can tell that from an empty one.
        m_oldAddress = pszOld;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", m_strAddress.c_str(), 1);
}

CPrivateBus::~CPrivateBus()
{
    if (m_oldAddress)
    {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldAddress->c_str(), 1);
    }
    else
    {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    if (m_nPid > 0)
    {
        kill(m_nPid, SIGTERM);
        int nStatus = 0;
        // A signal can interrupt the wait, hence the retry. Reaping the daemon leaves no zombie,
        // and makes sure that it has finished with the folder before that is removed.
        while (waitpid(m_nPid, &nStatus, 0) < 0 && errno == EINTR)
        {
        }
    }
    // The overload with an error code reports a failed removal without throwing, which in a
    // destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(m_strDir, ignored);
}
