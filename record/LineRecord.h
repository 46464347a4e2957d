#pragma once

#include "RecordFile.h"
#include "RecordSink.h"

#include <mutex>
#include <random>
#include <string>

// The record's form in a file of lines, by the extension of its name.
enum class ERecordFormat
{
    JsonLines, // .jsonl
    Csv,       // .csv
};

// The record of a production station in a file: one entry per unit, appended to a file that may
// hold the entries of earlier runs, as JSON lines (one object per unit) or as CSV (one row per
// unit, under a header that a new file is given). Each entry is on disk (synced) before Write
// returns, so a power cut loses at most the units still under way.
//
// Threading: Write from any thread (the ports'), one entry at a time.
class CLineRecord : public cRecordSink
{
public:
    CLineRecord(std::string strPath, ERecordFormat format, SRecordLabels labels = {});

    // Opens the file for appending (a new CSV file gets its header), and proves that it takes
    // more. False, with GetError, when it cannot be written, or when a CSV file holds other
    // columns than this tool writes; a file made here is then removed. A record whose last line
    // was cut short gets a line end first (GetNote says so).
    bool Open() override;
    std::string GetNote() const override;
    // Appends the entry and syncs it. True when the entry is in the file; false when it is not
    // (it was refused, or taken off again). Once the record failed nothing more is written, also
    // when a failed sync left the entry in the file.
    bool Write(SUnitEntry& entry) override;
    std::string GetError() const override;
    bool HasFailed() const override;
    std::string GetName() const override { return m_strPath; }
    std::string GetStation() const override { return m_labels.strStation; }
    ERecordFormat GetFormat() const { return m_format; }

private:
    const std::string m_strPath;
    const ERecordFormat m_format;
    const SRecordLabels m_labels;
    mutable std::mutex m_lock;
    CRecordFile m_file;       // guarded by m_lock
    std::string m_strError;   // guarded by m_lock; set once the record failed
    std::string m_strNote;    // guarded by m_lock
    unsigned m_nSeq = 0;      // guarded by m_lock: the entries given a number so far
    std::mt19937_64 m_random; // guarded by m_lock
};
