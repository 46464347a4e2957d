// The connection to the shared PostgreSQL server on Windows: the ODBC route (CPgOdbcConnection)
// behind the same calls as libpq's on Linux, so that the server's record, its table and its
// forwarder are the same code on both. The connection's handle is the ODBC link while it is
// open, and none while it is closed.
#include "PgConnection.h"

#include "PgOdbcConnection.h"

#include <mutex>

// No libpq on Windows: the handle that PgConnection.h names is the ODBC link.
struct pg_conn
{
    pg_conn(const std::string& strConninfo, const SPgDeadlines& deadlines)
        : link(strConninfo, CPgOdbcConnection::DefaultDriver(), deadlines)
    {
    }
    CPgOdbcConnection link;
};

namespace
{
using Clock = std::chrono::steady_clock;

// Guards the handle against SetCutoff from another thread while the connection's own thread
// closes it.
std::mutex g_handles;
} // namespace

CPgConnection::CPgConnection(std::string strConninfo, SPgDeadlines deadlines)
    : m_strConninfo(std::move(strConninfo))
    , m_strName(CPgOdbcConnection(m_strConninfo, std::string()).GetName())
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
    return CPgOdbcConnection::Check(strConninfo, strError);
}

bool CPgConnection::Connect(std::string& strError)
{
    if (m_pConn != nullptr)
    {
        return true;
    }
    auto pConn = std::make_unique<pg_conn>(m_strConninfo, m_deadlines);
    pConn->link.SetCutoff(Clock::time_point(Clock::duration(m_cutoff.load())));
    if (!pConn->link.Connect(strError))
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_handles);
    m_pConn = pConn.release();
    return true;
}

void CPgConnection::Close()
{
    pg_conn* pConn = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_handles);
        pConn = m_pConn;
        m_pConn = nullptr;
    }
    delete pConn;
    m_prepared.clear();
}

bool CPgConnection::Exec(const char* pszName, const char* pszSql, const TPgParams& params,
                         SPgRows* pRows, std::string& strError)
{
    if (m_pConn == nullptr)
    {
        strError = "the server " + m_strName + ": not connected";
        return false;
    }
    const bool bDone = m_pConn->link.Exec(pszName, pszSql, params, pRows, strError);
    if (!m_pConn->link.IsOpen())
    {
        Close();
    }
    return bDone;
}

bool CPgConnection::Command(const char* pszSql, std::string& strError)
{
    if (m_pConn == nullptr)
    {
        strError = "the server " + m_strName + ": not connected";
        return false;
    }
    const bool bDone = m_pConn->link.Command(pszSql, strError);
    if (!m_pConn->link.IsOpen())
    {
        Close();
    }
    return bDone;
}

void CPgConnection::SetCutoff(std::chrono::steady_clock::time_point cutoff)
{
    m_cutoff.store(cutoff.time_since_epoch().count());
    std::lock_guard<std::mutex> lock(g_handles);
    if (m_pConn != nullptr)
    {
        m_pConn->link.SetCutoff(cutoff);
    }
}
