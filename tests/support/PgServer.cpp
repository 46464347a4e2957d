#include "PgServer.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Debian's server programs: under /usr/lib/postgresql/VERSION/bin, the newest there; else the
// ones on the PATH.
std::string ServerBin()
{
    std::string strBest;
    int nBest = -1;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/postgresql", error))
    {
        const std::string strName = entry.path().filename().string();
        const int nVersion = std::atoi(strName.c_str());
        if (nVersion > nBest && fs::exists(entry.path() / "bin" / "initdb"))
        {
            nBest = nVersion;
            strBest = (entry.path() / "bin").string() + "/";
        }
    }
    return strBest;
}
constexpr int kSocketPort = 5432; // the socket's name only: the folder is the server's own

std::string RandomPassword()
{
    std::random_device device;
    static const char kChars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string strPassword;
    for (int i = 0; i < 24; ++i)
    {
        strPassword += kChars[device() % (sizeof kChars - 1)];
    }
    return strPassword;
}

int FreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof address;
    int nPort = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
    {
        nPort = ntohs(address.sin_port);
    }
    if (fd >= 0)
    {
        close(fd);
    }
    return nPort;
}

bool WriteFile(const std::string& strPath, const std::string& strText, mode_t mode)
{
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
    {
        return false;
    }
    const bool bOk =
        write(fd, strText.data(), strText.size()) == static_cast<ssize_t>(strText.size());
    close(fd);
    return bOk;
}
} // namespace

CPgServer::CPgServer(SOptions options)
    : m_options(options)
{
    // Nothing of the environment may point the tests' sessions at another server.
    for (const char* pszName : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER",
                                "PGPASSWORD", "PGSERVICE", "PGSERVICEFILE", "PGSSLMODE"})
    {
        unsetenv(pszName);
    }
    // The server's socket lives in the folder, and a socket's path is short (107 bytes); run as
    // root, the server's user must reach the folder, which a TMPDIR under /root would not let it.
    fs::path base = fs::temp_directory_path();
    if (geteuid() == 0 || base.string().size() > 60)
    {
        base = "/tmp";
    }
    std::string strTemplate = (base / "tarvold-pg-XXXXXX").string();
    if (!mkdtemp(strTemplate.data()))
    {
        m_strProblem = "cannot make a scratch folder in " + base.string();
        return;
    }
    m_strDir = strTemplate;
    m_strPassFile = m_strDir + "/pgpass";
    m_strLogFile = m_strDir + "/server.log";
    if (geteuid() == 0)
    {
        // initdb and the server refuse to run as root.
        const passwd* pUser = getpwnam("postgres");
        if (!pUser)
        {
            pUser = getpwnam("nobody");
        }
        if (!pUser)
        {
            m_strProblem = "running as root, and no postgres or nobody user to run the server as";
            return;
        }
        m_bSwitchUser = true;
        m_uid = pUser->pw_uid;
        m_gid = pUser->pw_gid;
        // The folder's path must be open to that user up to the folder.
        if (chown(m_strDir.c_str(), m_uid, m_gid) != 0)
        {
            m_strProblem = "cannot give " + m_strDir + " to the server's user";
            return;
        }
    }
    if (m_options.bTcp)
    {
        m_nTcpPort = FreeTcpPort();
    }
    if (Init())
    {
        Start();
    }
}

CPgServer::~CPgServer()
{
    if (m_pid > 0)
    {
        Thaw();
        Stop();
    }
    if (!m_strDir.empty())
    {
        std::error_code ignored;
        fs::remove_all(m_strDir, ignored);
    }
}

std::string CPgServer::Log() const
{
    std::ifstream in(m_strLogFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int CPgServer::RunAsServerUser(const std::vector<std::string>& args, bool bWait)
{
    std::vector<char*> argv;
    for (const std::string& strArg : args)
    {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int fdLog = open(m_strLogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fdLog >= 0)
        {
            dup2(fdLog, 1);
            dup2(fdLog, 2);
        }
        const int fdNull = open("/dev/null", O_RDONLY);
        if (fdNull >= 0)
        {
            dup2(fdNull, 0);
        }
        if (m_bSwitchUser &&
            (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0))
        {
            _exit(126);
        }
        // A group of its own: a Ctrl-C at the test's terminal is the test's, not the server's.
        setpgid(0, 0);
        // A bare name (no Debian folder) is looked for on the PATH.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
    {
        return -1;
    }
    if (!bWait)
    {
        m_pid = pid;
        return 0;
    }
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128;
}

bool CPgServer::Init()
{
    const std::string strAdminPassword = RandomPassword();
    const std::string strBenchPassword = RandomPassword();
    const std::string strPwFile = m_strDir + "/initpw";
    if (!WriteFile(strPwFile, strAdminPassword + "\n", 0600) ||
        !WriteFile(m_strPassFile,
                   "*:*:*:tarvold_admin:" + strAdminPassword + "\n*:*:*:bench:" + strBenchPassword +
                       "\n",
                   0600) ||
        (m_bSwitchUser && chown(strPwFile.c_str(), m_uid, m_gid) != 0) ||
        (m_bSwitchUser && chown(m_strLogFile.c_str(), m_uid, m_gid) != 0 && errno != ENOENT))
    {
        m_strProblem = "cannot write the password files in " + m_strDir;
        return false;
    }
    const int nStatus =
        RunAsServerUser({ServerBin() + "initdb", "-D", m_strDir + "/data", "-U", "tarvold_admin",
                         "--pwfile=" + strPwFile, "-A", "scram-sha-256", "-E", "UTF8", "--locale=C",
                         "--no-sync", "--no-instructions"},
                        true);
    fs::remove(strPwFile);
    if (nStatus != 0)
    {
        m_strProblem = "initdb failed (" + std::to_string(nStatus) + "):\n" + Log();
        return false;
    }
    setenv("PGPASSFILE", m_strPassFile.c_str(), 1);
    if (!Start())
    {
        return false;
    }
    std::string strIgnored;
    std::string strError;
    // The password as a literal: a test's own role, in a test's own server.
    if (!AdminQuery("CREATE ROLE bench LOGIN PASSWORD '" + strBenchPassword + "'", strIgnored,
                    strError) ||
        !AdminQuery("CREATE DATABASE factory OWNER bench", strIgnored, strError))
    {
        m_strProblem = "cannot make the role and the database: " + strError;
        return false;
    }
    return true;
}

bool CPgServer::Start()
{
    if (m_pid > 0)
    {
        return true;
    }
    std::vector<std::string> args = {ServerBin() + "postgres",
                                     "-D",
                                     m_strDir + "/data",
                                     "-k",
                                     m_strDir,
                                     "-p",
                                     std::to_string(m_nTcpPort ? m_nTcpPort : kSocketPort),
                                     "-c",
                                     m_options.bTcp ? "listen_addresses=127.0.0.1"
                                                    : "listen_addresses=",
                                     "-c",
                                     "shared_buffers=16MB",
                                     "-c",
                                     "max_connections=30"};
    if (!m_options.bDurable)
    {
        args.insert(args.end(), {"-c", "fsync=off", "-c", "full_page_writes=off"});
    }
    if (RunAsServerUser(args, false) != 0)
    {
        m_strProblem = "cannot start the server";
        return false;
    }
    const std::string strConninfo = Conninfo("tarvold_admin") + " dbname=postgres";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(strConninfo.c_str()) != PQPING_OK)
    {
        int nStatus = 0;
        if (waitpid(m_pid, &nStatus, WNOHANG) == m_pid)
        {
            m_pid = -1;
            m_strProblem = "the server ended at its start:\n" + Log();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            m_strProblem = "the server did not answer within 60 s:\n" + Log();
            Stop(true);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_strProblem.clear();
    return true;
}

bool CPgServer::Stop(bool bAtOnce)
{
    if (m_pid <= 0)
    {
        return true;
    }
    // SIGINT: the fast shutdown, every session ended; SIGQUIT: at once, as a crash.
    kill(m_pid, bAtOnce ? SIGQUIT : SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int nStatus = 0;
    while (waitpid(m_pid, &nStatus, WNOHANG) != m_pid)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, &nStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The server's own children (its processes) leave with it; a socket file left behind by a
    // kill is removed by the next start.
    m_pid = -1;
    return true;
}

std::vector<pid_t> CPgServer::Processes() const
{
    // The server's processes each begin a session of their own: found by their parent.
    std::vector<pid_t> pids = {m_pid};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error))
    {
        std::ifstream in(entry.path() / "stat");
        std::string strStat;
        if (!std::getline(in, strStat))
        {
            continue;
        }
        // pid (name) state ppid ...: the name may hold spaces, so read after its last ')'.
        const std::size_t nClose = strStat.rfind(')');
        std::istringstream fields(strStat.substr(nClose + 1));
        std::string strState;
        pid_t parent = 0;
        if (nClose != std::string::npos && fields >> strState >> parent && parent == m_pid)
        {
            pids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        }
    }
    return pids;
}

void CPgServer::Freeze()
{
    if (m_pid > 0)
    {
        for (const pid_t pid : Processes())
        {
            kill(pid, SIGSTOP);
        }
    }
}

void CPgServer::Thaw()
{
    if (m_pid > 0)
    {
        for (const pid_t pid : Processes())
        {
            kill(pid, SIGCONT);
        }
    }
}

std::string CPgServer::Conninfo(const std::string& strUser) const
{
    return "host=" + m_strDir + " port=" + std::to_string(m_nTcpPort ? m_nTcpPort : kSocketPort) +
           " dbname=factory user=" + strUser;
}

std::string CPgServer::Uri(const std::string& strUser) const
{
    if (m_nTcpPort)
    {
        return "postgresql://" + strUser + "@127.0.0.1:" + std::to_string(m_nTcpPort) +
               "/factory?sslmode=disable";
    }
    return "postgresql://" + strUser + "@/factory?host=" + m_strDir +
           "&port=" + std::to_string(kSocketPort);
}

pg_conn* CPgServer::AdminSession() const
{
    PGconn* pConn = PQconnectdb(Conninfo("tarvold_admin").c_str());
    if (PQstatus(pConn) != CONNECTION_OK)
    {
        PQfinish(pConn);
        return nullptr;
    }
    return pConn;
}

bool CPgServer::AdminQuery(const std::string& strSql, std::string& strResult,
                           std::string& strError) const
{
    // The database factory, once made; before, the server's own.
    PGconn* pConn = PQconnectdb(Conninfo("tarvold_admin").c_str());
    if (PQstatus(pConn) != CONNECTION_OK)
    {
        PQfinish(pConn);
        pConn = PQconnectdb((Conninfo("tarvold_admin") + " dbname=postgres").c_str());
    }
    if (PQstatus(pConn) != CONNECTION_OK)
    {
        strError = PQerrorMessage(pConn);
        PQfinish(pConn);
        return false;
    }
    PGresult* pResult = PQexec(pConn, strSql.c_str());
    const ExecStatusType status = PQresultStatus(pResult);
    const bool bOk = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    strResult.clear();
    if (bOk && status == PGRES_TUPLES_OK && PQntuples(pResult) > 0 && PQnfields(pResult) > 0)
    {
        strResult = PQgetvalue(pResult, 0, 0);
    }
    if (!bOk)
    {
        strError = PQresultErrorMessage(pResult);
    }
    PQclear(pResult);
    PQfinish(pConn);
    return bOk;
}
