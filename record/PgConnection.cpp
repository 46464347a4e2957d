#include "PgConnection.h"

#include "PgConninfo.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// How often a wait looks at the cut-off that another thread may set.
constexpr auto kCutoffLook = std::chrono::milliseconds(50);
constexpr const char* kCutShort = "the call was cut short, since the record stops";

std::string Trimmed(const char* pszText)
{
    std::string strText = pszText ? pszText : "";
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == ' '))
    {
        strText.pop_back();
    }
    // libpq's messages may run over lines (DETAIL, HINT), indented by tabs: one line, its
    // blanks single.
    std::string strLine;
    for (const char ch : strText)
    {
        const bool bBlank = ch == '\n' || ch == '\t' || ch == ' ';
        if (!bBlank || (!strLine.empty() && strLine.back() != ' '))
        {
            strLine += bBlank ? ' ' : ch;
        }
    }
    return strLine;
}

std::string Millis(std::chrono::milliseconds time)
{
    return std::to_string(time.count()) + " ms";
}

struct SConninfoFree
{
    void operator()(PQconninfoOption* pOptions) const { PQconninfoFree(pOptions); }
};
} // namespace

CPgConnection::CPgConnection(std::string strConninfo, SPgDeadlines deadlines)
    : m_strConninfo(std::move(strConninfo))
    , m_strName(MaskPgPassword(m_strConninfo))
    , m_deadlines(deadlines)
    , m_cutoff(Clock::time_point::max().time_since_epoch().count())
{
}

CPgConnection::~CPgConnection()
{
    Close();
}

bool CPgConnection::Check(const std::string& strConninfo, std::string& strError)
{
    char* pszError = nullptr;
    std::unique_ptr<PQconninfoOption, SConninfoFree> pOptions(
        PQconninfoParse(strConninfo.c_str(), &pszError));
    if (!pOptions)
    {
        strError = MaskPgPassword(strConninfo) + " is no connection that libpq takes (" +
                   (pszError ? Trimmed(pszError) : std::string("out of memory")) +
                   "): give a URI (postgresql://HOST/DB?sslmode=verify-full) or key-value pairs "
                   "(host=HOST dbname=DB)";
        PQfreemem(pszError);
        return false;
    }
    bool bPassword = HasPgPassword(strConninfo);
    for (const PQconninfoOption* pOption = pOptions.get(); pOption->keyword; ++pOption)
    {
        if (std::string(pOption->keyword) == "password" && pOption->val && *pOption->val)
        {
            bPassword = true;
        }
    }
    if (bPassword)
    {
        strError = PgPasswordRefusal(strConninfo);
        return false;
    }
    return true;
}

void CPgConnection::SetCutoff(std::chrono::steady_clock::time_point cutoff)
{
    m_cutoff.store(cutoff.time_since_epoch().count());
}

bool CPgConnection::IsCutOff() const
{
    return Clock::now() >= Clock::time_point(Clock::duration(m_cutoff.load()));
}

std::string CPgConnection::Failure(const std::string& strWhat) const
{
    std::string strText = "the server " + m_strName + ": " + strWhat;
    return strText;
}

bool CPgConnection::WaitSocket(bool bWrite, Clock::time_point deadline)
{
    const int fd = PQsocket(m_pConn);
    if (fd < 0)
    {
        return false;
    }
    for (;;)
    {
        const auto cutoff = Clock::time_point(Clock::duration(m_cutoff.load()));
        const auto until = std::min(deadline, cutoff);
        const auto now = Clock::now();
        if (now >= until)
        {
            return false;
        }
        const auto slice = std::min<Clock::duration>(until - now, kCutoffLook);
        pollfd wait{fd, static_cast<short>(bWrite ? POLLOUT : POLLIN), 0};
        const int nReady =
            poll(&wait, 1,
                 static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        if (nReady > 0)
        {
            return true;
        }
        if (nReady < 0 && errno != EINTR)
        {
            return true; // the call that follows finds out what is wrong
        }
    }
}

bool CPgConnection::Connect(std::string& strError)
{
    if (m_pConn)
    {
        return true;
    }
    if (!Check(m_strConninfo, strError))
    {
        return false;
    }
    // libpq's own limit too, in whole seconds (2 at least), for the parts it waits on itself;
    // after the connection text, so that it is the one in force.
    const auto nSeconds = std::max<long long>(
        2, std::chrono::ceil<std::chrono::seconds>(m_deadlines.connect).count());
    const std::string strTimeout = std::to_string(nSeconds);
    const char* keywords[] = {"dbname", "fallback_application_name", "connect_timeout", nullptr};
    const char* values[] = {m_strConninfo.c_str(), "tarvold", strTimeout.c_str(), nullptr};
    m_pConn = PQconnectStartParams(keywords, values, 1);
    if (!m_pConn)
    {
        strError = Failure("no memory for a connection");
        return false;
    }
    const auto deadline = Clock::now() + m_deadlines.connect;
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (PQstatus(m_pConn) != CONNECTION_BAD && status != PGRES_POLLING_OK &&
           status != PGRES_POLLING_FAILED)
    {
        if (!WaitSocket(status == PGRES_POLLING_WRITING, deadline))
        {
            strError = Failure(IsCutOff() ? std::string(kCutShort)
                                          : "no connection within " + Millis(m_deadlines.connect) +
                                                " (is it up, and can this bench reach it?)");
            Close();
            return false;
        }
        status = PQconnectPoll(m_pConn);
    }
    if (status != PGRES_POLLING_OK || PQstatus(m_pConn) != CONNECTION_OK)
    {
        std::string strWhy = Trimmed(PQerrorMessage(m_pConn));
        if (PQconnectionNeedsPassword(m_pConn))
        {
            strWhy += "; give the password in a password file (PGPASSFILE, or ~/.pgpass with "
                      "mode 0600), the environment (PGPASSWORD) or a service file (PGSERVICE), "
                      "or use a client certificate";
        }
        strError = Failure("cannot connect: " + strWhy);
        Close();
        return false;
    }
    if (PQsetnonblocking(m_pConn, 1) != 0)
    {
        strError = Failure("cannot be used without blocking: " + Trimmed(PQerrorMessage(m_pConn)));
        Close();
        return false;
    }
    // The server ends a statement that takes longer (a lock held, a server overloaded) on its own.
    const std::string strStatement = std::to_string(m_deadlines.statement.count());
    if (!Exec("tarvold_timeout", "SELECT set_config('statement_timeout', $1, false)",
              {strStatement}, nullptr, strError))
    {
        Close();
        return false;
    }
    return true;
}

void CPgConnection::Close()
{
    if (m_pConn)
    {
        PQfinish(m_pConn);
        m_pConn = nullptr;
    }
    m_prepared.clear();
}

Clock::time_point CPgConnection::StatementDeadline() const
{
    return Clock::now() + m_deadlines.statement + m_deadlines.grace;
}

void CPgConnection::Abandon()
{
    if (PGcancel* pCancel = PQgetCancel(m_pConn))
    {
        // PQcancel opens a connection of its own and waits for it without a limit: on a thread
        // that nobody waits for, which owns the cancel request and frees it.
        std::thread([pCancel] {
            char buffer[256];
            PQcancel(pCancel, buffer, sizeof buffer);
            PQfreeCancel(pCancel);
        }).detach();
    }
    Close();
}

bool CPgConnection::Finish(Clock::time_point deadline, SPgRows* pRows, std::string& strError)
{
    const auto timedOut = [&] {
        strError = Failure(
            IsCutOff() ? std::string(kCutShort)
                       : "no answer within " + Millis(m_deadlines.statement + m_deadlines.grace) +
                             " (the statement was cancelled, the connection closed)");
        Abandon();
        return false;
    };
    // What is still to be sent, then the answer.
    for (int nFlush = PQflush(m_pConn); nFlush != 0; nFlush = PQflush(m_pConn))
    {
        if (nFlush < 0)
        {
            strError = Failure("the connection broke: " + Trimmed(PQerrorMessage(m_pConn)));
            Close();
            return false;
        }
        if (!WaitSocket(true, deadline))
        {
            return timedOut();
        }
    }
    std::string strFailed;
    bool bFailed = false;
    for (;;)
    {
        while (PQisBusy(m_pConn))
        {
            if (!WaitSocket(false, deadline))
            {
                return timedOut();
            }
            if (!PQconsumeInput(m_pConn))
            {
                strError = Failure("the connection broke: " + Trimmed(PQerrorMessage(m_pConn)));
                Close();
                return false;
            }
        }
        PGresult* pResult = PQgetResult(m_pConn);
        if (!pResult)
        {
            break;
        }
        const ExecStatusType status = PQresultStatus(pResult);
        if (status == PGRES_TUPLES_OK && pRows)
        {
            const int nRows = PQntuples(pResult);
            const int nColumns = PQnfields(pResult);
            for (int nRow = 0; nRow < nRows; ++nRow)
            {
                std::vector<std::optional<std::string>> row;
                for (int nColumn = 0; nColumn < nColumns; ++nColumn)
                {
                    if (PQgetisnull(pResult, nRow, nColumn))
                    {
                        row.emplace_back();
                    }
                    else
                    {
                        row.emplace_back(std::string(
                            PQgetvalue(pResult, nRow, nColumn),
                            static_cast<std::size_t>(PQgetlength(pResult, nRow, nColumn))));
                    }
                }
                pRows->rows.push_back(std::move(row));
            }
        }
        if ((status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) && pRows)
        {
            const char* pszAffected = PQcmdTuples(pResult);
            pRows->nAffected = pszAffected && *pszAffected ? std::stoull(pszAffected) : 0;
        }
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !bFailed)
        {
            bFailed = true;
            strFailed = Trimmed(PQresultErrorMessage(pResult));
        }
        PQclear(pResult);
    }
    if (PQstatus(m_pConn) == CONNECTION_BAD)
    {
        strError = Failure("the connection broke: " +
                           (bFailed ? strFailed : Trimmed(PQerrorMessage(m_pConn))));
        Close();
        return false;
    }
    if (bFailed)
    {
        strError = Failure(strFailed);
        return false;
    }
    return true;
}

bool CPgConnection::Exec(const char* pszName, const char* pszSql, const TPgParams& params,
                         SPgRows* pRows, std::string& strError)
{
    if (!m_pConn)
    {
        strError = Failure("not connected");
        return false;
    }
    if (!m_prepared.contains(pszName))
    {
        if (!PQsendPrepare(m_pConn, pszName, pszSql, static_cast<int>(params.size()), nullptr))
        {
            strError = Failure("cannot send a statement: " + Trimmed(PQerrorMessage(m_pConn)));
            Close();
            return false;
        }
        if (!Finish(StatementDeadline(), nullptr, strError))
        {
            return false;
        }
        m_prepared.insert(pszName);
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const std::optional<std::string>& value : params)
    {
        values.push_back(value ? value->c_str() : nullptr);
    }
    if (!PQsendQueryPrepared(m_pConn, pszName, static_cast<int>(values.size()), values.data(),
                             nullptr, nullptr, 0))
    {
        strError = Failure("cannot send a statement: " + Trimmed(PQerrorMessage(m_pConn)));
        Close();
        return false;
    }
    return Finish(StatementDeadline(), pRows, strError);
}

bool CPgConnection::Command(const char* pszSql, std::string& strError)
{
    if (!m_pConn)
    {
        strError = Failure("not connected");
        return false;
    }
    if (!PQsendQueryParams(m_pConn, pszSql, 0, nullptr, nullptr, nullptr, nullptr, 0))
    {
        strError = Failure("cannot send a statement: " + Trimmed(PQerrorMessage(m_pConn)));
        Close();
        return false;
    }
    return Finish(StatementDeadline(), nullptr, strError);
}
