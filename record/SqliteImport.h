#pragma once

#include "RecordImport.h"

#include <memory>
#include <string>

class CSqliteStatement;
struct sqlite3;

// Entries imported into a station's SQLite record (tarvold-cli --import): the database is made or
// migrated forward as a station's record is, then each batch goes in as one transaction, with the
// same insert that a station uses, so that an entry whose record_id is there already is left as
// it is. Durable as a station's entries are (WAL, synchronous=FULL).
//
// Threading: one thread at a time.
class CSqliteImport : public cRecordImport
{
public:
    explicit CSqliteImport(std::string strPath);
    ~CSqliteImport() override;
    CSqliteImport(const CSqliteImport&) = delete;
    CSqliteImport& operator=(const CSqliteImport&) = delete;

    bool Open(std::string& strError) override;
    bool Import(const std::vector<SUnitEntry>& entries, std::size_t& nAdded,
                std::string& strError) override;
    std::string GetName() const override { return m_strPath; }

private:
    const std::string m_strPath;
    sqlite3* m_pDb = nullptr;
    std::unique_ptr<CSqliteStatement> m_pInsert;
};
