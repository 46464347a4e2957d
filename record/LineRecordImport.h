#pragma once

#include "LineRecord.h"
#include "RecordFile.h"
#include "RecordImport.h"

#include <string>
#include <unordered_set>

// Entries imported into a file of lines (JSON lines or CSV, the station's own forms): the
// record_ids already in the file are read first, and only the entries it lacks are appended,
// each batch synced to the disk as one piece.
//
// Threading: one thread at a time.
class CLineRecordImport : public cRecordImport
{
public:
    CLineRecordImport(std::string strPath, ERecordFormat format);

    // False when the file cannot be written, when a CSV file holds other columns than this tool
    // writes, or when a line of it cannot be read (an id it holds might be missed, and an entry
    // doubled).
    bool Open(std::string& strError) override;
    bool Import(const std::vector<SUnitEntry>& entries, std::size_t& nAdded,
                std::string& strError) override;
    std::string GetName() const override { return m_strPath; }

private:
    const std::string m_strPath;
    const ERecordFormat m_format;
    CRecordFile m_file;
    std::unordered_set<std::string> m_ids; // the record_ids in the file
};
