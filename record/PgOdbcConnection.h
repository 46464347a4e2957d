#pragma once

#include "PgConnection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

// One connection to a PostgreSQL server through ODBC, for Windows benches: the PostgreSQL ODBC
// driver that the bench installs (docs/windows-bench.md) answers, and its own PostgreSQL client
// reads the password file, the service file and the certificates. The connection text is
// PostgreSQL's URI or key-value form, as on Linux; one that holds a password is refused. Each
// call is bounded by a deadline (the login time-out for the connection, the query time-out for
// a statement, with the server's statement_timeout set for the session), and every value is
// bound as a parameter (SQLPrepare, SQLBindParameter): none is ever part of a statement's
// text. A call that fails on the connection closes it; the next Connect opens it again. On
// Windows it is what CPgConnection runs on (PgConnection_win32.cpp), with the same calls.
//
// Threading: one thread at a time; SetCutoff from any thread.
class CPgOdbcConnection
{
public:
    // strDriver: the ODBC driver's name as the system knows it (DefaultDriver()).
    CPgOdbcConnection(std::string strConninfo, std::string strDriver, SPgDeadlines deadlines = {});
    ~CPgOdbcConnection();
    CPgOdbcConnection(const CPgOdbcConnection&) = delete;
    CPgOdbcConnection& operator=(const CPgOdbcConnection&) = delete;

    // The driver's name from TARVOLD_ODBC_DRIVER, else that of the PostgreSQL ODBC driver's
    // 64-bit Unicode edition, "PostgreSQL Unicode(x64)".
    static std::string DefaultDriver();
    // Whether the text is a connection text that holds no password. False with why, the text
    // masked.
    static bool Check(const std::string& strConninfo, std::string& strError);

    // Connects within the connect deadline and sets the session's statement time-out. True when
    // open already.
    bool Connect(std::string& strError);
    bool IsOpen() const;
    void Close();

    // Runs the statement ($1, $2, ... for its values) with its values bound, prepared on this
    // connection the first time that strName is used. pRows, when given, takes its rows.
    bool Exec(const char* pszName, const char* pszSql, const TPgParams& params, SPgRows* pRows,
              std::string& strError);
    // A statement without values: BEGIN, COMMIT, ROLLBACK (the driver's own transaction calls).
    bool Command(const char* pszSql, std::string& strError);

    // No call waits past this time, whatever its own deadline (a stop that must not be held
    // up): a statement running then is cancelled. A steady_clock time; time_point::max() lifts
    // it.
    void SetCutoff(std::chrono::steady_clock::time_point cutoff);

    // The connection text as it may be shown, its password masked.
    const std::string& GetName() const { return m_strName; }

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
    std::string m_strName;
};
