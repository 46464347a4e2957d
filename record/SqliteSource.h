#pragma once

#include "RecordSource.h"

#include <string>

struct sqlite3;

// A station's SQLite record read back (tarvold-cli --records): opened for reading only, so that a
// database on a read-only medium, or one that a station writes to meanwhile, can be read. The
// filter is applied by the database, with bound values; the entries come in the order they were
// kept. A database of an older schema is read as it is (the fields it lacks are empty); a newer
// one is refused.
//
// Threading: one thread at a time.
class CSqliteSource : public cRecordSource
{
public:
    explicit CSqliteSource(std::string strPath);
    ~CSqliteSource() override;
    CSqliteSource(const CSqliteSource&) = delete;
    CSqliteSource& operator=(const CSqliteSource&) = delete;

    // Opens the database and reads its schema's version. False with strError (the path, what is
    // wrong, what to do) when it is missing, no database, no record of this tool, or newer.
    bool Open(std::string& strError);
    // The entry handed to fnEntry is one kept from row to row: valid for the call only (copy it
    // to keep it).
    bool ForEach(const SRecordFilter& filter, const std::function<void(const SUnitEntry&)>& fnEntry,
                 std::string& strError) override;
    std::string GetName() const override { return m_strPath; }

private:
    const std::string m_strPath;
    sqlite3* m_pDb = nullptr;
    int m_nSchema = 0; // the database's PRAGMA user_version
};
