#include "SqliteImport.h"

#include "SqliteRecord.h"
#include "SqliteStatement.h"
#include "SqliteUnits.h"

#include <sqlite3.h>

CSqliteImport::CSqliteImport(std::string strPath)
    : m_strPath(std::move(strPath))
{
}

CSqliteImport::~CSqliteImport()
{
    m_pInsert.reset();
    sqlite3_close(m_pDb);
}

bool CSqliteImport::Open(std::string& strError)
{
    {
        // The station's own opening: a new database made, an older one migrated, a newer one or
        // one that cannot be written refused, with the station's words.
        CSqliteRecord record(m_strPath);
        if (!record.Open())
        {
            strError = record.GetError();
            return false;
        }
    }
    const int nOpened = sqlite3_open_v2(m_strPath.c_str(), &m_pDb, SQLITE_OPEN_READWRITE, nullptr);
    if (nOpened != SQLITE_OK)
    {
        strError =
            m_strPath + ": " + (m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(nOpened));
        return false;
    }
    sqlite3_busy_timeout(m_pDb, static_cast<int>(CSqliteRecord::kBusyTimeout.count()));
    std::string strWords;
    if (!RunSql(m_pDb, "PRAGMA synchronous = FULL", strWords))
    {
        strError = m_strPath + ": " + strWords;
        return false;
    }
    m_pInsert = std::make_unique<CSqliteStatement>(m_pDb, UnitsInsertSql());
    if (!m_pInsert->IsReady())
    {
        strError = m_strPath + ": " + m_pInsert->GetError();
        return false;
    }
    return true;
}

bool CSqliteImport::Import(const std::vector<SUnitEntry>& entries, std::size_t& nAdded,
                           std::string& strError)
{
    nAdded = 0;
    std::string strWords;
    if (!RunSql(m_pDb, "BEGIN IMMEDIATE", strWords))
    {
        strError = m_strPath + ": " + strWords +
                   " (another program held the database too long: try again when it is done)";
        return false;
    }
    std::size_t nNew = 0;
    for (const SUnitEntry& entry : entries)
    {
        m_pInsert->Reset();
        BindEntry(*m_pInsert, entry);
        if (!m_pInsert->Run())
        {
            strError =
                m_strPath + ": " + m_pInsert->GetError() + "; none of these entries was imported";
            m_pInsert->Reset();
            RunSql(m_pDb, "ROLLBACK", strWords);
            return false;
        }
        nNew += static_cast<std::size_t>(sqlite3_changes(m_pDb));
    }
    m_pInsert->Reset();
    if (!RunSql(m_pDb, "COMMIT", strWords))
    {
        strError = m_strPath + ": " + strWords + "; none of these entries was imported";
        RunSql(m_pDb, "ROLLBACK", strWords);
        return false;
    }
    nAdded = nNew;
    return true;
}
