#include "SqliteRecord.h"

#include "RecordId.h"
#include "SqliteStatement.h"
#include "SqliteUnits.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace
{
// The database's name is UTF-8, as SQLite takes it.
std::filesystem::path PathOf(const std::string& strPath)
{
    return std::filesystem::path(std::u8string(strPath.begin(), strPath.end()));
}

bool Exists(const std::string& strPath)
{
    std::error_code error;
    return std::filesystem::exists(PathOf(strPath), error);
}

// While another station holds the database: looked at again every millisecond, rather than at
// SQLite's own growing pauses, so that a station that waits is not left behind one that writes
// at once again; given up after kBusyTimeout.
int WaitWhileBusy(void*, int nCalls)
{
    constexpr int kPollMs = 1;
    if (nCalls * kPollMs >= static_cast<int>(CSqliteRecord::kBusyTimeout.count()))
    {
        return 0;
    }
    sqlite3_sleep(kPollMs);
    return 1;
}

void RemoveDatabase(const std::string& strPath)
{
    for (const char* pszEnd : {"", "-wal", "-shm", "-journal"})
    {
        std::error_code ignored;
        std::filesystem::remove(PathOf(strPath + pszEnd), ignored);
    }
}
} // namespace

CSqliteRecord::CSqliteRecord(std::string strPath, SRecordLabels labels)
    : m_strPath(std::move(strPath))
    , m_labels(std::move(labels))
    , m_random(RecordIdSeed())
{
}

CSqliteRecord::~CSqliteRecord()
{
    m_pInsert.reset();
    sqlite3_close(m_pDb);
}

bool CSqliteRecord::Open()
{
    std::lock_guard guard(m_lock);
    return OpenLocked();
}

bool CSqliteRecord::Refuse(const std::string& strWhy)
{
    m_strError = strWhy;
    m_pInsert.reset();
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    if (m_bMadeHere)
    {
        RemoveDatabase(m_strPath);
        m_bMadeHere = false;
    }
    return false;
}

std::string CSqliteRecord::Fault(int nCode, const std::string& strWords) const
{
    switch (nCode & 0xFF)
    {
    case SQLITE_FULL:
        return m_strPath + ": " + strWords + " (the disk is full, or the file reached its size " +
               "limit): free space, or give another file";
    case SQLITE_IOERR:
        return m_strPath + ": " + strWords + " (the disk may be full, the file at its size " +
               "limit, or the disk failing): free space, or give another file";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return m_strPath + ": " + strWords + " (another program held the database for more than " +
               std::to_string(kBusyTimeout.count() / 1000) + " s): end it, or give another file";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return m_strPath + ": " + strWords +
               " (the file or its folder cannot be written): give a file that can be";
    default:
        return m_strPath + ": " + strWords;
    }
}

bool CSqliteRecord::OpenLocked()
{
    m_bMadeHere = !Exists(m_strPath);
    const int nOpened =
        sqlite3_open_v2(m_strPath.c_str(), &m_pDb,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (nOpened != SQLITE_OK)
    {
        const std::string strWords =
            m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(nOpened);
        return Refuse(Fault(nOpened, strWords));
    }
    sqlite3_extended_result_codes(m_pDb, 1);
    sqlite3_busy_handler(m_pDb, WaitWhileBusy, nullptr);
    if (sqlite3_db_readonly(m_pDb, "main") == 1)
    {
        return Refuse(Fault(SQLITE_READONLY, "the database is read-only"));
    }
    // Its schema is read before anything is written: a newer program's database stays as it is.
    int nSchema = 0;
    bool bHasTables = false;
    std::string strError;
    if (!ReadSchema(m_pDb, nSchema, bHasTables, strError))
    {
        return Refuse(m_strPath + ": " + strError +
                      "; give an SQLite database of this tool, or a new file");
    }
    if (nSchema > kDatabaseSchema)
    {
        return Refuse(m_strPath + " was written by a newer version of this tool (its schema " +
                      std::to_string(nSchema) + ", this one knows " +
                      std::to_string(kDatabaseSchema) +
                      " at most); it is left as it is: record with that version, or give "
                      "another file");
    }
    if ((nSchema == 0 && bHasTables) || (nSchema != 0 && nSchema < kOldestDatabaseSchema))
    {
        return Refuse(m_strPath + " holds other tables than this tool's record; give another file");
    }
    // Durable per entry: each commit is in the write-ahead log on the disk itself before it
    // returns. A file system that keeps no write-ahead log (a network share) keeps the
    // database's own journal, as durable, only slower.
    std::string strJournal;
    {
        CSqliteStatement journal(m_pDb, "PRAGMA journal_mode = WAL");
        if (!journal.Step())
        {
            return Refuse(Fault(journal.GetCode(), journal.GetError()));
        }
        strJournal = journal.Text(0);
    }
    if (strJournal != "wal")
    {
        m_strNote = m_strPath + " cannot keep a write-ahead log here (journal mode " + strJournal +
                    "): each entry is still on the disk as it is written";
    }
    if (!RunSql(m_pDb, "PRAGMA synchronous = FULL", strError))
    {
        return Refuse(m_strPath + ": " + strError);
    }
    if (!Prepare(strError))
    {
        return Refuse(strError);
    }
    m_pInsert = std::make_unique<CSqliteStatement>(m_pDb, UnitsInsertSql());
    if (!m_pInsert->IsReady())
    {
        return Refuse(m_strPath + ": " + m_pInsert->GetError());
    }
    // The first unit's entry must not be where a full disk or a read-only file is found out: an
    // entry is written and taken out again, in one transaction that is committed.
    SUnitEntry probe;
    probe.strRecordId = "probe-" + MakeRecordId(m_random);
    probe.strStation = m_labels.strStation;
    probe.strDeviceReply = std::string(512, ' ');
    CSqliteStatement remove(m_pDb, "DELETE FROM units WHERE record_id = ?1");
    if (!RunSql(m_pDb, "BEGIN IMMEDIATE", strError))
    {
        return Refuse(Fault(sqlite3_extended_errcode(m_pDb), strError));
    }
    BindEntry(*m_pInsert, probe);
    remove.Bind(1, probe.strRecordId);
    bool bProved = m_pInsert->Run() && remove.Run();
    int nCode = bProved ? SQLITE_OK : sqlite3_extended_errcode(m_pDb);
    strError = bProved ? std::string() : sqlite3_errmsg(m_pDb);
    m_pInsert->Reset();
    if (bProved && !RunSql(m_pDb, "COMMIT", strError))
    {
        bProved = false;
        nCode = sqlite3_extended_errcode(m_pDb);
    }
    if (!bProved)
    {
        std::string strIgnored;
        RunSql(m_pDb, "ROLLBACK", strIgnored);
        return Refuse(Fault(nCode, strError));
    }
    m_bMadeHere = false;
    return true;
}

bool CSqliteRecord::Prepare(std::string& strError)
{
    // Another station may make or migrate the same file at the same moment: the schema is read
    // again inside the transaction that changes it.
    if (!RunSql(m_pDb, "BEGIN IMMEDIATE", strError))
    {
        strError = Fault(sqlite3_extended_errcode(m_pDb), strError);
        return false;
    }
    const auto fail = [&](const std::string& strWhy) {
        const int nCode = sqlite3_extended_errcode(m_pDb);
        std::string strIgnored;
        RunSql(m_pDb, "ROLLBACK", strIgnored);
        strError = Fault(nCode, strWhy);
        return false;
    };
    int nSchema = 0;
    bool bHasTables = false;
    if (!ReadSchema(m_pDb, nSchema, bHasTables, strError))
    {
        return fail(strError);
    }
    if (nSchema > kDatabaseSchema)
    {
        return fail("another station made it with a newer version of this tool meanwhile");
    }
    const int nFound = nSchema;
    if (nSchema == 0)
    {
        if (!RunSql(m_pDb, UnitsCreateSql(), strError))
        {
            return fail(strError);
        }
        nSchema = kDatabaseSchema;
    }
    for (; nSchema < kDatabaseSchema; ++nSchema)
    {
        const char* pszStep = UnitsMigrationSql(nSchema);
        if (pszStep == nullptr || !RunSql(m_pDb, pszStep, strError))
        {
            return fail(pszStep == nullptr ? "no way from its schema " + std::to_string(nSchema)
                                           : "cannot carry it forward: " + strError);
        }
    }
    if (nFound != kDatabaseSchema)
    {
        // A number of this tool's own, not a value from outside.
        const std::string strVersion = "PRAGMA user_version = " + std::to_string(kDatabaseSchema);
        if (!RunSql(m_pDb, strVersion.c_str(), strError))
        {
            return fail(strError);
        }
    }
    if (!RunSql(m_pDb, "COMMIT", strError))
    {
        return fail(strError);
    }
    if (nFound != 0 && nFound != kDatabaseSchema)
    {
        m_strNote = m_strPath + " was kept by an earlier version of this tool (schema " +
                    std::to_string(nFound) + "): it was carried forward to schema " +
                    std::to_string(kDatabaseSchema) + ", its entries kept";
    }
    return true;
}

std::string CSqliteRecord::GetNote() const
{
    std::lock_guard guard(m_lock);
    return m_strNote;
}

bool CSqliteRecord::Write(SUnitEntry& entry)
{
    std::lock_guard guard(m_lock);
    if (entry.strRecordId.empty())
    {
        entry.strRecordId = MakeRecordId(m_random);
    }
    if (entry.nSeq == 0)
    {
        entry.nSeq = ++m_nSeq;
    }
    entry.strStation = m_labels.strStation;
    entry.strOperator = m_labels.strOperator;
    entry.strWorkOrder = m_labels.strWorkOrder;
    if (!m_strError.empty())
    {
        return false;
    }
    if (m_pInsert == nullptr)
    {
        m_strError = m_strPath + ": not open";
        return false;
    }
    // One statement, one transaction: committed, and on the disk, when it returns.
    BindEntry(*m_pInsert, entry);
    const bool bKept = m_pInsert->Run();
    const int nCode = m_pInsert->GetCode();
    const std::string strWords = bKept ? std::string() : m_pInsert->GetError();
    m_pInsert->Reset();
    if (bKept)
    {
        return true;
    }
    if (sqlite3_get_autocommit(m_pDb) == 0)
    {
        std::string strIgnored;
        RunSql(m_pDb, "ROLLBACK", strIgnored);
    }
    m_strError = Fault(nCode, strWords);
    return false;
}

bool CSqliteRecord::HasFailed() const
{
    std::lock_guard guard(m_lock);
    return !m_strError.empty();
}

std::string CSqliteRecord::GetError() const
{
    std::lock_guard guard(m_lock);
    return m_strError;
}

std::vector<SUnitEntry> CSqliteRecord::ReadUnsent(std::size_t nMax, std::string& strError)
{
    std::lock_guard guard(m_lock);
    std::vector<SUnitEntry> entries;
    if (m_pDb == nullptr)
    {
        strError = m_strPath + ": not open";
        return entries;
    }
    CSqliteStatement select(m_pDb, "SELECT " + UnitsSelectColumns(kDatabaseSchema) +
                                       " FROM units WHERE sent_at IS NULL ORDER BY rowid LIMIT ?1");
    select.Bind(1, static_cast<std::int64_t>(nMax));
    while (select.Step())
    {
        entries.push_back(ReadEntry(select));
    }
    if (select.Failed() || !select.IsReady())
    {
        strError = Fault(select.GetCode(), select.GetError());
        entries.clear();
    }
    return entries;
}

bool CSqliteRecord::MarkSent(const std::vector<std::string>& recordIds, std::string& strError)
{
    std::lock_guard guard(m_lock);
    if (m_pDb == nullptr)
    {
        strError = m_strPath + ": not open";
        return false;
    }
    if (!RunSql(m_pDb, "BEGIN IMMEDIATE", strError))
    {
        strError = Fault(sqlite3_extended_errcode(m_pDb), strError);
        return false;
    }
    CSqliteStatement mark(m_pDb,
                          "UPDATE units SET sent_at = ?1 WHERE record_id = ?2 AND sent_at IS NULL");
    const std::string strNow = FormatUtc(std::chrono::system_clock::now());
    bool bMarked = mark.IsReady();
    for (const std::string& strId : recordIds)
    {
        if (!bMarked)
        {
            break;
        }
        mark.Bind(1, strNow);
        mark.Bind(2, strId);
        bMarked = mark.Run();
        mark.Reset();
    }
    if (bMarked && RunSql(m_pDb, "COMMIT", strError))
    {
        return true;
    }
    const int nCode = sqlite3_extended_errcode(m_pDb);
    const std::string strWords = bMarked ? strError : std::string(sqlite3_errmsg(m_pDb));
    std::string strIgnored;
    RunSql(m_pDb, "ROLLBACK", strIgnored);
    strError = Fault(nCode, strWords);
    return false;
}

bool CSqliteRecord::CountUnsent(unsigned& nCount,
                                std::optional<std::chrono::system_clock::time_point>& oldest,
                                std::string& strError)
{
    std::lock_guard guard(m_lock);
    if (m_pDb == nullptr)
    {
        strError = m_strPath + ": not open";
        return false;
    }
    CSqliteStatement count(m_pDb, "SELECT count(*), min(\"end\") FROM units WHERE sent_at IS NULL");
    if (!count.Step())
    {
        strError = Fault(count.GetCode(), count.GetError());
        return false;
    }
    nCount = static_cast<unsigned>(count.Integer(0));
    oldest = count.IsNull(1) ? std::nullopt : ParseUtc(count.TextView(1));
    return true;
}
