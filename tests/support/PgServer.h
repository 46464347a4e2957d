#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct pg_conn;

// A PostgreSQL server of a test's own: initdb into a scratch folder, the server started on a
// Unix socket in that folder (and on 127.0.0.1 at a free port when asked), stopped and removed
// with the object. Run as root (as CI does), the server runs as the postgres user (nobody when
// there is none), which owns the folder; otherwise as the test's own user.
//
// Two roles log in with a password (SCRAM): the superuser tarvold_admin, for the test's own
// sessions, and bench, which owns the database factory. Their passwords are in a password file
// in the folder, which the process's PGPASSFILE names; nothing else of libpq's environment is
// left to reach another server.
//
// Threading: one thread; a forked child may use the connection texts.
class CPgServer
{
public:
    struct SOptions
    {
        bool bTcp = false;     // also listen on 127.0.0.1, at a free port
        bool bDurable = false; // fsync as a real server does (the benchmarks), not for tests
    };

    CPgServer()
        : CPgServer(SOptions{})
    {
    }
    explicit CPgServer(SOptions options);
    ~CPgServer();
    CPgServer(const CPgServer&) = delete;
    CPgServer& operator=(const CPgServer&) = delete;

    // "" when the server runs; else what went wrong, with the server's log.
    const std::string& Problem() const { return m_strProblem; }

    // Stops the server (fast shutdown: sessions ended; bAtOnce: killed, no shutdown at all),
    // and starts it again on the same folder and socket.
    bool Stop(bool bAtOnce = false);
    bool Start();
    bool IsRunning() const { return m_pid > 0; }
    // Stops every process of the server where it stands (SIGSTOP), as a server that no longer
    // answers at all, or a network gone; Thaw lets it go on.
    void Freeze();
    void Thaw();

    // The database factory as the role bench (or tarvold_admin), in libpq's key-value form:
    // the socket's folder as host, no password.
    std::string Conninfo(const std::string& strUser = "bench") const;
    // The same as a URI; over TCP when the server listens there.
    std::string Uri(const std::string& strUser = "bench") const;
    int TcpPort() const { return m_nTcpPort; }
    const std::string& Dir() const { return m_strDir; }
    const std::string& PassFile() const { return m_strPassFile; }

    // A session of the superuser's, for what a test does beside the code under test (a lock
    // held, a row counted). The caller finishes it (PQfinish). Null when it cannot connect.
    pg_conn* AdminSession() const;
    // Runs the statement as the superuser; the first column of the first row, "" for none.
    // False with strError when it fails.
    bool AdminQuery(const std::string& strSql, std::string& strResult, std::string& strError) const;

private:
    bool Init();
    // Runs the program as the server's user, its output into the log; its exit status.
    int RunAsServerUser(const std::vector<std::string>& args, bool bWait);
    std::string Log() const;
    // The server's process and its children.
    std::vector<pid_t> Processes() const;

    SOptions m_options;
    std::string m_strDir;
    std::string m_strPassFile;
    std::string m_strLogFile;
    std::string m_strProblem;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_bSwitchUser = false;
    int m_nTcpPort = 0;
    pid_t m_pid = -1;
};
