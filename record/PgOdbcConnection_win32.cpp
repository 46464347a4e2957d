// The shared PostgreSQL server through ODBC on Windows (odbc32.dll and the bench's PostgreSQL
// ODBC driver). Statements are prepared once per connection and their values bound as wide
// text, so that the driver sends them as parameters whatever the system's code page. A watch
// thread holds every call to its deadline: when a statement runs past it (the server's own
// statement_timeout failed to end it, or the network is gone), SQLCancel ends it from there and
// the connection is closed, to be opened anew by the next Connect.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include "PgOdbcConnection.h"

#include "PgOdbcText.h"
#include "PgSettings.h"
#include "Utf16.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace
{
using TClock = std::chrono::steady_clock;

std::wstring Wide(const std::string& strText)
{
    return Utf8ToWide(strText);
}

bool Succeeded(SQLRETURN nReturn)
{
    return nReturn == SQL_SUCCESS || nReturn == SQL_SUCCESS_WITH_INFO;
}

// Whole seconds for ODBC's time-outs, at least one (0 would mean none).
SQLULEN Seconds(std::chrono::milliseconds time)
{
    return static_cast<SQLULEN>(std::max<long long>(1, (time.count() + 999) / 1000));
}

// What the driver said of the handle's last call: its SQLSTATEs and texts.
struct SDiagnosis
{
    std::string strState; // the first record's SQLSTATE
    std::string strText;
};

SDiagnosis Diagnose(SQLSMALLINT nType, SQLHANDLE hHandle)
{
    SDiagnosis diagnosis;
    for (SQLSMALLINT nRecord = 1; nRecord <= 4; ++nRecord)
    {
        SQLWCHAR state[6] = {};
        SQLINTEGER nNative = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT nLength = 0;
        const SQLRETURN nReturn =
            ::SQLGetDiagRecW(nType, hHandle, nRecord, state, &nNative, text,
                             static_cast<SQLSMALLINT>(std::size(text)), &nLength);
        if (!Succeeded(nReturn))
            break;
        const std::string strState = WideToUtf8(std::wstring_view(state, 5));
        std::string strText = WideToUtf8(reinterpret_cast<const wchar_t*>(text));
        while (!strText.empty() && (strText.back() == '\n' || strText.back() == '.'))
            strText.pop_back();
        if (diagnosis.strState.empty())
            diagnosis.strState = strState;
        diagnosis.strText +=
            (diagnosis.strText.empty() ? "" : "; ") + strText + " (SQLSTATE " + strState + ")";
    }
    if (diagnosis.strText.empty())
        diagnosis.strText = "the ODBC driver gave no reason";
    return diagnosis;
}

// A failure after which the connection cannot be trusted: it is gone, timed out, or the server
// shuts down.
bool IsConnectionLost(const std::string& strState)
{
    return strState.rfind("08", 0) == 0 || strState.rfind("HYT", 0) == 0 ||
           strState.rfind("57P", 0) == 0 || strState == "57014";
}

std::string Trimmed(const char* pszText)
{
    std::string strText(pszText);
    const std::size_t nBegin = strText.find_first_not_of(" \t\r\n");
    const std::size_t nEnd = strText.find_last_not_of(" \t\r\n;");
    if (nBegin == std::string::npos)
        return std::string();
    strText = strText.substr(nBegin, nEnd - nBegin + 1);
    for (char& c : strText)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return strText;
}
} // namespace

struct CPgOdbcConnection::SImpl
{
    struct SStatement
    {
        SQLHSTMT hStmt = SQL_NULL_HSTMT;
        std::vector<std::size_t> order; // for each ?, the number of its value
    };

    std::string strConninfo;
    std::string strDriver;
    std::string strName;
    SPgDeadlines deadlines;
    SQLHENV hEnv = SQL_NULL_HENV;
    SQLHDBC hDbc = SQL_NULL_HDBC;
    bool bOpen = false;
    std::map<std::string, SStatement> prepared;
    std::atomic<TClock::rep> cutoff{TClock::time_point::max().time_since_epoch().count()};

    // The watch: the statement that runs, until when it may run, and whether it was cancelled.
    std::mutex mutex;
    std::condition_variable wake;
    SQLHSTMT hRunning = SQL_NULL_HSTMT;
    TClock::time_point runningUntil = TClock::time_point::max();
    bool bCancelled = false;
    bool bStop = false;
    std::thread watch;

    TClock::time_point Cutoff() const
    {
        return TClock::time_point(TClock::duration(cutoff.load()));
    }
    // The end of a call that may take timeout, cut off by SetCutoff.
    TClock::time_point Deadline(std::chrono::milliseconds timeout) const
    {
        return std::min(TClock::now() + timeout, Cutoff());
    }

    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!bStop)
        {
            const TClock::time_point until = std::min(runningUntil, Cutoff());
            if (hRunning != SQL_NULL_HSTMT && TClock::now() >= until)
            {
                ::SQLCancel(hRunning); // from another thread, as ODBC allows
                bCancelled = true;
                hRunning = SQL_NULL_HSTMT;
                continue;
            }
            if (hRunning == SQL_NULL_HSTMT)
                wake.wait(lock);
            else if (until == TClock::time_point::max())
                wake.wait(lock);
            else
                wake.wait_until(lock, until);
        }
    }

    // Marks hStmt as running until until; false when the cut-off has passed already.
    bool BeginCall(SQLHSTMT hStmt, TClock::time_point until)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!watch.joinable())
            watch = std::thread([this] { Watch(); });
        hRunning = hStmt;
        runningUntil = until;
        bCancelled = false;
        wake.notify_all();
        return TClock::now() < Cutoff();
    }
    // Ends the watch on the call; true when the watch cancelled it.
    bool EndCall()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hRunning = SQL_NULL_HSTMT;
        runningUntil = TClock::time_point::max();
        return bCancelled;
    }

    std::string Failure(const std::string& strWhat, const std::string& strWhy) const
    {
        return strWhat + " on the PostgreSQL server (" + strName +
               ") through ODBC failed: " + strWhy;
    }

    void Close()
    {
        for (auto& [strKey, statement] : prepared)
            ::SQLFreeHandle(SQL_HANDLE_STMT, statement.hStmt);
        prepared.clear();
        if (hDbc != SQL_NULL_HDBC)
        {
            if (bOpen)
                ::SQLDisconnect(hDbc);
            ::SQLFreeHandle(SQL_HANDLE_DBC, hDbc);
            hDbc = SQL_NULL_HDBC;
        }
        if (hEnv != SQL_NULL_HENV)
        {
            ::SQLFreeHandle(SQL_HANDLE_ENV, hEnv);
            hEnv = SQL_NULL_HENV;
        }
        bOpen = false;
    }

    // Runs a prepared statement, or the text directly when hStmt has none prepared (pszDirect),
    // under the statement deadline, and takes its rows. Closes the connection when it was lost.
    bool Run(SQLHSTMT hStmt, const wchar_t* pszDirect, SPgRows* pRows, const std::string& strWhat,
             std::string& strError)
    {
        const TClock::time_point deadline = Deadline(deadlines.statement);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        ::SQLSetStmtAttr(
            hStmt, SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(Seconds(std::max(left, std::chrono::milliseconds(0)))), 0);
        SQLRETURN nReturn = SQL_ERROR;
        if (BeginCall(hStmt, deadline + deadlines.grace))
        {
            nReturn = pszDirect != nullptr
                          ? ::SQLExecDirectW(
                                hStmt,
                                const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(pszDirect)),
                                SQL_NTS)
                          : ::SQLExecute(hStmt);
        }
        else
        {
            EndCall();
            strError = Failure(strWhat, "the tool is stopping, and the call was not made");
            return false;
        }
        const bool bCancelledHere = EndCall();
        if (!Succeeded(nReturn) && nReturn != SQL_NO_DATA)
        {
            const SDiagnosis diagnosis = Diagnose(SQL_HANDLE_STMT, hStmt);
            ::SQLFreeStmt(hStmt, SQL_CLOSE);
            if (bCancelledHere || diagnosis.strState == "HYT00" || diagnosis.strState == "57014")
            {
                strError = Failure(strWhat, "the server did not answer within " +
                                                std::to_string(deadlines.statement.count()) +
                                                " ms, and the call was given up (" +
                                                diagnosis.strText + ")");
                Close();
                return false;
            }
            strError = Failure(strWhat, diagnosis.strText);
            if (IsConnectionLost(diagnosis.strState))
                Close();
            return false;
        }
        SQLLEN nCount = 0;
        if (pRows != nullptr)
        {
            pRows->rows.clear();
            pRows->nAffected = 0;
            if (Succeeded(::SQLRowCount(hStmt, &nCount)) && nCount > 0)
                pRows->nAffected = static_cast<unsigned long long>(nCount);
            if (nReturn != SQL_NO_DATA && !Fetch(hStmt, *pRows, strWhat, strError))
            {
                ::SQLFreeStmt(hStmt, SQL_CLOSE);
                return false;
            }
        }
        ::SQLFreeStmt(hStmt, SQL_CLOSE);
        return true;
    }

    bool Fetch(SQLHSTMT hStmt, SPgRows& rows, const std::string& strWhat, std::string& strError)
    {
        SQLSMALLINT nColumns = 0;
        if (!Succeeded(::SQLNumResultCols(hStmt, &nColumns)) || nColumns <= 0)
            return true;
        while (true)
        {
            const SQLRETURN nFetch = ::SQLFetch(hStmt);
            if (nFetch == SQL_NO_DATA)
                return true;
            if (!Succeeded(nFetch))
            {
                strError = Failure(strWhat, Diagnose(SQL_HANDLE_STMT, hStmt).strText);
                return false;
            }
            std::vector<std::optional<std::string>> row;
            for (SQLUSMALLINT nColumn = 1; nColumn <= static_cast<SQLUSMALLINT>(nColumns);
                 ++nColumn)
            {
                // In pieces: a long value comes back over several calls.
                std::wstring strValue;
                bool bNull = false;
                while (true)
                {
                    wchar_t buffer[512];
                    SQLLEN nIndicator = 0;
                    const SQLRETURN nGet = ::SQLGetData(hStmt, nColumn, SQL_C_WCHAR, buffer,
                                                        sizeof(buffer), &nIndicator);
                    if (nGet == SQL_NO_DATA)
                        break;
                    if (!Succeeded(nGet))
                    {
                        strError = Failure(strWhat, Diagnose(SQL_HANDLE_STMT, hStmt).strText);
                        return false;
                    }
                    if (nIndicator == SQL_NULL_DATA)
                    {
                        bNull = true;
                        break;
                    }
                    // A piece fills the buffer but for its terminating NUL, unless it is the last.
                    const std::size_t nPiece =
                        nIndicator == SQL_NO_TOTAL ||
                                static_cast<std::size_t>(nIndicator) >= sizeof(buffer)
                            ? std::size(buffer) - 1
                            : static_cast<std::size_t>(nIndicator) / sizeof(wchar_t);
                    strValue.append(buffer, nPiece);
                    if (nGet == SQL_SUCCESS)
                        break;
                }
                row.push_back(bNull ? std::nullopt
                                    : std::optional<std::string>(WideToUtf8(strValue)));
            }
            rows.rows.push_back(std::move(row));
        }
    }

    ~SImpl()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            bStop = true;
            wake.notify_all();
        }
        if (watch.joinable())
            watch.join();
        Close();
    }
};

CPgOdbcConnection::CPgOdbcConnection(std::string strConninfo, std::string strDriver,
                                     SPgDeadlines deadlines)
    : m_pImpl(std::make_unique<SImpl>())
{
    CPgSettings settings;
    std::string strError;
    m_strName = settings.Parse(strConninfo, strError)
                    ? settings.Shown()
                    : std::string("(a connection text that cannot be read)");
    m_pImpl->strConninfo = std::move(strConninfo);
    m_pImpl->strDriver = std::move(strDriver);
    m_pImpl->strName = m_strName;
    m_pImpl->deadlines = deadlines;
}

CPgOdbcConnection::~CPgOdbcConnection() = default;

std::string CPgOdbcConnection::DefaultDriver()
{
    const char* pszDriver = std::getenv("TARVOLD_ODBC_DRIVER");
    return pszDriver != nullptr && *pszDriver != '\0' ? std::string(pszDriver)
                                                      : std::string("PostgreSQL Unicode(x64)");
}

bool CPgOdbcConnection::Check(const std::string& strConninfo, std::string& strError)
{
    CPgSettings settings;
    std::string strWhy;
    if (!settings.Parse(strConninfo, strWhy))
    {
        strError = "the PostgreSQL connection text cannot be read: " + strWhy;
        return false;
    }
    if (settings.HasPassword() || settings.Has("sslpassword"))
    {
        strError = "the PostgreSQL connection text (" + settings.Shown() +
                   ") holds a password, which the tool never takes: put it into the password file "
                   "(%APPDATA%\\postgresql\\pgpass.conf, or the file that PGPASSFILE names), a "
                   "service file (PGSERVICEFILE), or use a client certificate (sslcert, sslkey)";
        return false;
    }
    return true;
}

bool CPgOdbcConnection::Connect(std::string& strError)
{
    SImpl& impl = *m_pImpl;
    if (impl.bOpen)
        return true;
    if (!Check(impl.strConninfo, strError))
        return false;
    if (TClock::now() >= impl.Cutoff())
    {
        strError = impl.Failure("Connecting", "the tool is stopping, and the call was not made");
        return false;
    }
    CPgSettings settings;
    settings.Parse(impl.strConninfo, strError);
    const std::wstring strOdbc = Wide(OdbcConnectionString(
        settings, impl.strDriver, impl.deadlines.connect, impl.deadlines.statement));

    if (!Succeeded(::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &impl.hEnv)) ||
        !Succeeded(::SQLSetEnvAttr(impl.hEnv, SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !Succeeded(::SQLAllocHandle(SQL_HANDLE_DBC, impl.hEnv, &impl.hDbc)))
    {
        strError = impl.Failure("Connecting", "ODBC itself could not be set up (odbc32.dll)");
        impl.Close();
        return false;
    }
    const SQLULEN nLogin = Seconds(impl.deadlines.connect);
    ::SQLSetConnectAttr(impl.hDbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(nLogin), 0);
    ::SQLSetConnectAttr(impl.hDbc, SQL_ATTR_CONNECTION_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(Seconds(impl.deadlines.statement)), 0);
    SQLWCHAR out[1024] = {};
    SQLSMALLINT nOut = 0;
    const SQLRETURN nReturn = ::SQLDriverConnectW(
        impl.hDbc, nullptr,
        const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(strOdbc.c_str())), SQL_NTS, out,
        static_cast<SQLSMALLINT>(std::size(out)), &nOut, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(nReturn))
    {
        const SDiagnosis diagnosis = Diagnose(SQL_HANDLE_DBC, impl.hDbc);
        std::string strHint = "check that the server runs and takes this bench, and that the "
                              "password file holds this bench's line";
        // Windows' driver manager says IM002 or IM003; unixODBC's (wine) that it cannot open it.
        if (diagnosis.strState == "IM002" || diagnosis.strState == "IM003" ||
            diagnosis.strText.find("Can't open lib") != std::string::npos)
            strHint = "install the PostgreSQL ODBC driver (64-bit), or name the installed one in "
                      "TARVOLD_ODBC_DRIVER (now \"" +
                      impl.strDriver + "\")";
        strError = impl.Failure("Connecting", diagnosis.strText + "; " + strHint);
        impl.Close();
        return false;
    }
    impl.bOpen = true;
    // The server ends a statement at the deadline itself, and the watch a grace later.
    const std::string strTimeout =
        "SET statement_timeout = " + std::to_string(impl.deadlines.statement.count());
    return Command(strTimeout.c_str(), strError);
}

bool CPgOdbcConnection::IsOpen() const
{
    return m_pImpl->bOpen;
}

void CPgOdbcConnection::Close()
{
    m_pImpl->Close();
}

bool CPgOdbcConnection::Exec(const char* pszName, const char* pszSql, const TPgParams& params,
                             SPgRows* pRows, std::string& strError)
{
    SImpl& impl = *m_pImpl;
    const std::string strWhat = std::string("The statement ") + pszName;
    if (!impl.bOpen)
    {
        strError = impl.Failure(strWhat, "not connected");
        return false;
    }
    auto found = impl.prepared.find(pszName);
    if (found == impl.prepared.end())
    {
        SImpl::SStatement statement;
        std::string strOdbc;
        if (!OdbcStatementText(pszSql, strOdbc, statement.order, strError))
            return false;
        if (!Succeeded(::SQLAllocHandle(SQL_HANDLE_STMT, impl.hDbc, &statement.hStmt)))
        {
            strError = impl.Failure(strWhat, Diagnose(SQL_HANDLE_DBC, impl.hDbc).strText);
            impl.Close();
            return false;
        }
        std::wstring strWide = Wide(strOdbc);
        if (!Succeeded(::SQLPrepareW(statement.hStmt, reinterpret_cast<SQLWCHAR*>(strWide.data()),
                                     SQL_NTS)))
        {
            const SDiagnosis diagnosis = Diagnose(SQL_HANDLE_STMT, statement.hStmt);
            ::SQLFreeHandle(SQL_HANDLE_STMT, statement.hStmt);
            strError = impl.Failure(strWhat, diagnosis.strText);
            if (IsConnectionLost(diagnosis.strState))
                impl.Close();
            return false;
        }
        found = impl.prepared.emplace(pszName, std::move(statement)).first;
    }
    SImpl::SStatement& statement = found->second;
    for (const std::size_t nValue : statement.order)
    {
        if (nValue > params.size())
        {
            strError = impl.Failure(strWhat, "it uses $" + std::to_string(nValue) + " but has " +
                                                 std::to_string(params.size()) + " values");
            return false;
        }
    }

    // The values as wide text (or NULL), alive until the statement has run.
    ::SQLFreeStmt(statement.hStmt, SQL_RESET_PARAMS);
    std::vector<std::wstring> values(statement.order.size());
    std::vector<SQLLEN> indicators(statement.order.size());
    for (std::size_t i = 0; i < statement.order.size(); ++i)
    {
        const std::optional<std::string>& value = params[statement.order[i] - 1];
        if (value)
            values[i] = Wide(*value);
        indicators[i] =
            value ? static_cast<SQLLEN>(values[i].size() * sizeof(wchar_t)) : SQL_NULL_DATA;
        const SQLULEN nSize = std::max<SQLULEN>(1, values[i].size());
        const SQLRETURN nBind = ::SQLBindParameter(
            statement.hStmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
            SQL_WVARCHAR, nSize, 0, values[i].data(),
            static_cast<SQLLEN>(values[i].size() * sizeof(wchar_t)), &indicators[i]);
        if (!Succeeded(nBind))
        {
            strError = impl.Failure(strWhat, Diagnose(SQL_HANDLE_STMT, statement.hStmt).strText);
            return false;
        }
    }
    return impl.Run(statement.hStmt, nullptr, pRows, strWhat, strError);
}

bool CPgOdbcConnection::Command(const char* pszSql, std::string& strError)
{
    SImpl& impl = *m_pImpl;
    if (!impl.bOpen)
    {
        strError = impl.Failure(pszSql, "not connected");
        return false;
    }
    // A transaction is the driver's own: autocommit off until it ends.
    const std::string strCommand = Trimmed(pszSql);
    if (strCommand == "BEGIN" || strCommand == "COMMIT" || strCommand == "ROLLBACK")
    {
        SQLRETURN nReturn = SQL_SUCCESS;
        if (strCommand != "BEGIN")
            nReturn = ::SQLEndTran(SQL_HANDLE_DBC, impl.hDbc,
                                   strCommand == "COMMIT" ? SQL_COMMIT : SQL_ROLLBACK);
        const SQLRETURN nMode =
            ::SQLSetConnectAttr(impl.hDbc, SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(
                                    strCommand == "BEGIN" ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON),
                                0);
        if (!Succeeded(nReturn) || !Succeeded(nMode))
        {
            const SDiagnosis diagnosis = Diagnose(SQL_HANDLE_DBC, impl.hDbc);
            strError = impl.Failure(strCommand, diagnosis.strText);
            impl.Close();
            return false;
        }
        return true;
    }
    SQLHSTMT hStmt = SQL_NULL_HSTMT;
    if (!Succeeded(::SQLAllocHandle(SQL_HANDLE_STMT, impl.hDbc, &hStmt)))
    {
        strError = impl.Failure(strCommand, Diagnose(SQL_HANDLE_DBC, impl.hDbc).strText);
        impl.Close();
        return false;
    }
    const std::wstring strWide = Wide(pszSql);
    const bool bDone = impl.Run(hStmt, strWide.c_str(), nullptr, strCommand, strError);
    if (impl.hDbc != SQL_NULL_HDBC)
        ::SQLFreeHandle(SQL_HANDLE_STMT, hStmt);
    return bDone;
}

void CPgOdbcConnection::SetCutoff(std::chrono::steady_clock::time_point cutoff)
{
    m_pImpl->cutoff.store(cutoff.time_since_epoch().count());
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    m_pImpl->wake.notify_all();
}
