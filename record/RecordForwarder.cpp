#include "RecordForwarder.h"

#include "SqliteRecord.h"

#include <algorithm>

CRecordForwarder::CRecordForwarder(CSqliteRecord& spool, std::string strConninfo,
                                   SForwarderTimes times)
    : m_spool(spool)
    , m_times(times)
    , m_connection(std::move(strConninfo), times.deadlines)
    , m_table(m_connection)
{
}

CRecordForwarder::~CRecordForwarder()
{
    Stop();
}

void CRecordForwarder::Start()
{
    if (m_thread.joinable())
    {
        return;
    }
    Refresh();
    {
        std::lock_guard guard(m_lock);
        m_bStop = false;
        m_bWork = true; // what an earlier run left
    }
    m_connection.SetCutoff(std::chrono::steady_clock::time_point::max());
    m_thread = std::thread([this] { Run(); });
}

bool CRecordForwarder::Keep(SUnitEntry& entry)
{
    {
        std::lock_guard counting(m_countLock);
        if (!m_spool.Write(entry))
        {
            return false;
        }
        std::lock_guard guard(m_lock);
        ++m_nWaiting;
        if (!m_since || entry.end < *m_since)
        {
            m_since = entry.end;
        }
        m_bWork = true;
    }
    m_wake.notify_all();
    return true;
}

void CRecordForwarder::Stop()
{
    if (!m_thread.joinable())
    {
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_connection.SetCutoff(std::chrono::steady_clock::now() + m_times.lastTry);
    m_wake.notify_all();
    m_thread.join();
}

void CRecordForwarder::FillState(SRecordState& state) const
{
    std::lock_guard guard(m_lock);
    state.bForwards = true;
    state.nWaiting = m_nWaiting;
    state.waitingSince = m_since;
    state.bServerReachable = m_bReachable;
    state.strServer = m_connection.GetName();
    state.strServerError = m_strServerError;
}

void CRecordForwarder::Refresh()
{
    unsigned nCount = 0;
    std::optional<std::chrono::system_clock::time_point> oldest;
    std::string strError;
    std::lock_guard counting(m_countLock);
    if (!m_spool.CountUnsent(nCount, oldest, strError))
    {
        return; // the spool's own failure is the record's, shown as such
    }
    std::lock_guard guard(m_lock);
    m_nWaiting = nCount;
    m_since = oldest;
}

void CRecordForwarder::Failed(const std::string& strError)
{
    std::lock_guard guard(m_lock);
    m_bReachable = false;
    m_strServerError = strError;
}

bool CRecordForwarder::Pass()
{
    std::string strError;
    if (!m_connection.IsOpen())
    {
        m_bTableOpen = false;
    }
    if (!m_bTableOpen)
    {
        if (!m_table.Open(strError))
        {
            Failed(strError);
            return false;
        }
        m_bTableOpen = true;
    }
    for (;;)
    {
        const std::vector<SUnitEntry> batch = m_spool.ReadUnsent(m_times.nBatch, strError);
        if (batch.empty())
        {
            if (!strError.empty())
            {
                Failed("the bench's database: " + strError);
                return false;
            }
            std::lock_guard guard(m_lock);
            m_bReachable = true;
            m_strServerError.clear();
            return true;
        }
        unsigned nNew = 0;
        if (!m_table.Insert(batch, nNew, strError))
        {
            Failed(strError);
            return false;
        }
        if (m_fnAfterInsert)
        {
            m_fnAfterInsert(batch);
        }
        std::vector<std::string> ids;
        ids.reserve(batch.size());
        for (const SUnitEntry& entry : batch)
        {
            ids.push_back(entry.strRecordId);
        }
        // Should the mark fail, the entries are sent again later, and the server keeps the
        // first of them.
        if (!m_spool.MarkSent(ids, strError))
        {
            Failed("the bench's database: " + strError);
            return false;
        }
        {
            std::lock_guard guard(m_lock);
            m_bReachable = true;
            m_strServerError.clear();
        }
        Refresh();
    }
}

void CRecordForwarder::Run()
{
    auto pause = m_times.firstPause;
    for (;;)
    {
        bool bStopping = false;
        {
            std::lock_guard guard(m_lock);
            bStopping = m_bStop;
            m_bWork = false;
        }
        const bool bDone = Pass();
        Refresh();
        if (bStopping)
        {
            break; // that was the last try
        }
        std::unique_lock guard(m_lock);
        if (bDone)
        {
            pause = m_times.firstPause;
            // Entries of another station on the same database come with no wake: looked for
            // now and then.
            m_wake.wait_for(guard, m_times.longestPause, [this] { return m_bStop || m_bWork; });
        }
        else
        {
            m_wake.wait_for(guard, pause, [this] { return m_bStop; });
            pause = std::min(pause * 2, m_times.longestPause);
        }
    }
    m_connection.Close();
}
