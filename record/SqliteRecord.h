#pragma once

#include "RecordSink.h"
#include "UnitEntry.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

class CSqliteStatement;
struct sqlite3;

// The record of a production station in an SQLite database (a bench's own file, or the default
// one): one row per unit in the table `units`, each committed in a transaction of its own, in WAL
// mode with synchronous=FULL, so that a power cut loses at most the units still under way.
// Several stations may share the file: a writer waits for the others (a busy time-out) and none
// loses an entry. An entry written twice (the same record_id) stays one row.
//
// The database carries its schema's version (PRAGMA user_version): an older database is migrated
// forward in one transaction when it is opened; a newer one is refused, untouched.
//
// It is also the spool of a shared server's forwarder: every entry is kept here first, and
// marked sent once the server has it (ReadUnsent, MarkSent, CountUnsent).
//
// Only prepared statements with bound values: no text from a device, a receiver or a command line
// ever becomes part of a statement.
//
// Threading: every method from any thread, one at a time (an internal mutex).
class CSqliteRecord : public cRecordSink
{
public:
    CSqliteRecord(std::string strPath, SRecordLabels labels = {});
    ~CSqliteRecord() override;
    CSqliteRecord(const CSqliteRecord&) = delete;
    CSqliteRecord& operator=(const CSqliteRecord&) = delete;

    // Opens the database (made when it does not exist), migrates an older one forward, and
    // proves that it takes an entry. False, with GetError, when it cannot be written (a
    // read-only file or folder, a full disk), when it is no database or holds other tables, or
    // when a newer program wrote it; a file made here is then removed again.
    bool Open() override;
    std::string GetNote() const override;
    // Gives the entry its record_id (when it has none), seq, station, operator and work order,
    // and commits it. True when it is durable. Once a write failed nothing more is kept.
    bool Write(SUnitEntry& entry) override;
    std::string GetError() const override;
    bool HasFailed() const override;
    std::string GetName() const override { return m_strPath; }
    std::string GetStation() const override { return m_labels.strStation; }

    // The spool: up to nMax entries not marked sent, oldest first. Empty with strError set when
    // they cannot be read.
    std::vector<SUnitEntry> ReadUnsent(std::size_t nMax, std::string& strError);
    // Marks these entries sent, in one transaction; ids that are not here are passed over.
    bool MarkSent(const std::vector<std::string>& recordIds, std::string& strError);
    // How many entries are not marked sent, and the end time of the oldest of them (none when
    // every entry is sent).
    bool CountUnsent(unsigned& nCount, std::optional<std::chrono::system_clock::time_point>& oldest,
                     std::string& strError);

    // The version of the database's schema that this program writes (PRAGMA user_version).
    static constexpr int kDatabaseSchema = kRecordSchema;
    // How long a write waits for another station that holds the database.
    static constexpr std::chrono::milliseconds kBusyTimeout{10000};

private:
    bool OpenLocked();
    // Brings a database of this schema up to the one written here, in one transaction.
    bool Prepare(std::string& strError);
    bool Refuse(const std::string& strWhy);
    // Why a statement failed, with what to do.
    std::string Fault(int nCode, const std::string& strWords) const;

    const std::string m_strPath;
    const SRecordLabels m_labels;
    mutable std::mutex m_lock;
    sqlite3* m_pDb = nullptr;                    // guarded by m_lock
    std::unique_ptr<CSqliteStatement> m_pInsert; // guarded by m_lock
    bool m_bMadeHere = false;                    // guarded by m_lock: Open made the file
    std::string m_strError;                      // guarded by m_lock; set once the record failed
    std::string m_strNote;                       // guarded by m_lock
    unsigned m_nSeq = 0;      // guarded by m_lock: the entries given a number so far
    std::mt19937_64 m_random; // guarded by m_lock
};
