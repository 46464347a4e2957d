#include "SqliteSource.h"

#include "SqliteRecord.h"
#include "SqliteStatement.h"
#include "SqliteUnits.h"

#include <sqlite3.h>

CSqliteSource::CSqliteSource(std::string strPath)
    : m_strPath(std::move(strPath))
{
}

CSqliteSource::~CSqliteSource()
{
    sqlite3_close(m_pDb);
}

bool CSqliteSource::Open(std::string& strError)
{
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    const int nOpened = sqlite3_open_v2(m_strPath.c_str(), &m_pDb,
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (nOpened != SQLITE_OK)
    {
        strError = m_strPath + ": " +
                   (m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(nOpened)) +
                   " (a missing file, or one that cannot be read)";
        sqlite3_close(m_pDb);
        m_pDb = nullptr;
        return false;
    }
    // A station that writes meanwhile holds the file only for the moment of a commit.
    sqlite3_busy_timeout(m_pDb, static_cast<int>(CSqliteRecord::kBusyTimeout.count()));
    bool bHasTables = false;
    std::string strWords;
    if (!ReadSchema(m_pDb, m_nSchema, bHasTables, strWords))
    {
        strError = m_strPath + ": " + strWords + "; give an SQLite record of this tool";
        return false;
    }
    if (m_nSchema > CSqliteRecord::kDatabaseSchema)
    {
        strError = m_strPath + " was written by a newer version of this tool (its schema " +
                   std::to_string(m_nSchema) + ", this one knows " +
                   std::to_string(CSqliteRecord::kDatabaseSchema) +
                   " at most): read it with that version";
        return false;
    }
    if (m_nSchema < kOldestDatabaseSchema)
    {
        strError = m_strPath + " holds no record of this tool (no table of units)";
        return false;
    }
    return true;
}

bool CSqliteSource::ForEach(const SRecordFilter& filter,
                            const std::function<void(const SUnitEntry&)>& fnEntry,
                            std::string& strError)
{
    if (m_pDb == nullptr)
    {
        strError = m_strPath + ": not open";
        return false;
    }
    // Only what the filter asks for becomes a condition; its values are bound.
    std::string strSql = "SELECT " + UnitsSelectColumns(m_nSchema) + " FROM units WHERE 1";
    std::vector<std::string> values;
    if (filter.since)
    {
        strSql += " AND \"end\" >= ?" + std::to_string(values.size() + 1);
        values.push_back(FormatUtc(*filter.since));
    }
    if (filter.until)
    {
        strSql += " AND \"end\" < ?" + std::to_string(values.size() + 1);
        values.push_back(FormatUtc(*filter.until));
    }
    if (!filter.strStation.empty())
    {
        strSql += " AND station = ?" + std::to_string(values.size() + 1);
        values.push_back(filter.strStation);
    }
    if (!filter.strPort.empty())
    {
        strSql += " AND port = ?" + std::to_string(values.size() + 1);
        values.push_back(filter.strPort);
    }
    strSql += " ORDER BY rowid";
    CSqliteStatement select(m_pDb, strSql);
    if (!select.IsReady())
    {
        strError = m_strPath + ": " + select.GetError();
        return false;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        select.Bind(static_cast<int>(i + 1), values[i]);
    }
    SUnitEntry entry;
    while (select.Step())
    {
        ReadEntry(select, entry);
        fnEntry(entry);
    }
    if (select.Failed())
    {
        strError = m_strPath + ": " + select.GetError() + " (the entries before it were read)";
        return false;
    }
    return true;
}
