#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct pg_conn;

// How long each call to the server may take. The server ends a statement at its own time-out
// (statement_timeout, set for the session); the client waits that long and a grace more, then
// cancels it and closes the connection, for a server that no longer answers at all.
struct SPgDeadlines
{
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds statement{5000};
    std::chrono::milliseconds grace{1000};
};

// A statement's values, each as text or NULL, bound as parameters: never part of its text.
using TPgParams = std::vector<std::optional<std::string>>;

// The rows a statement gave, each value as text or NULL.
struct SPgRows
{
    std::vector<std::vector<std::optional<std::string>>> rows;
    unsigned long long nAffected = 0; // rows inserted, updated or deleted
};

// One connection to a PostgreSQL server over libpq, each call bounded by a deadline, every
// value bound as a parameter. The connection text is libpq's URI or key-value form; one that
// holds a password is refused (the password comes from a password file, the environment, a
// service file, or a certificate). A call that fails on the connection closes it; the next
// Connect opens it again.
//
// Threading: one thread at a time; SetCutoff from any thread.
class CPgConnection
{
public:
    explicit CPgConnection(std::string strConninfo, SPgDeadlines deadlines = {});
    ~CPgConnection();
    CPgConnection(const CPgConnection&) = delete;
    CPgConnection& operator=(const CPgConnection&) = delete;

    // Whether libpq takes the text, and holds no password. False with why, the text masked.
    static bool Check(const std::string& strConninfo, std::string& strError);

    // Connects within the connect deadline and sets the session's statement time-out. True when
    // open already.
    bool Connect(std::string& strError);
    bool IsOpen() const { return m_pConn != nullptr; }
    void Close();

    // Runs the statement with its values bound, prepared under strName on this connection the
    // first time. pRows, when given, takes its rows.
    bool Exec(const char* pszName, const char* pszSql, const TPgParams& params, SPgRows* pRows,
              std::string& strError);
    // A statement without values that need not be prepared: BEGIN, COMMIT, ROLLBACK.
    bool Command(const char* pszSql, std::string& strError);

    // No call waits past this time, whatever its own deadline (a stop that must not be held up).
    // A steady_clock time; time_point::max() lifts it.
    void SetCutoff(std::chrono::steady_clock::time_point cutoff);

    // The connection text as it may be shown, its password masked.
    const std::string& GetName() const { return m_strName; }

private:
    // Sends nothing; waits for the results of what was sent, until the deadline.
    bool Finish(std::chrono::steady_clock::time_point deadline, SPgRows* pRows,
                std::string& strError);
    // Waits until the socket is readable (or writable), the deadline or the cut-off.
    bool WaitSocket(bool bWrite, std::chrono::steady_clock::time_point deadline);
    std::chrono::steady_clock::time_point StatementDeadline() const;
    // Cancels what the server runs (on a thread of its own: a server that does not answer must
    // not hold this one), and closes the connection.
    void Abandon();
    std::string Failure(const std::string& strWhat) const;
    bool IsCutOff() const;

    const std::string m_strConninfo;
    const std::string m_strName;
    const SPgDeadlines m_deadlines;
    pg_conn* m_pConn = nullptr;
    std::set<std::string> m_prepared; // the statements prepared on this connection
    std::atomic<std::chrono::steady_clock::rep> m_cutoff;
};
