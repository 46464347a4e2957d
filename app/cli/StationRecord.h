#pragma once

#include "CliOptions.h"
#include "RecordFile.h"
#include "UnitEntry.h"

#include <functional>
#include <mutex>
#include <random>
#include <string>

// The record of a production station: one entry per unit, appended to a file that may hold the
// entries of earlier runs, as JSON lines (one object per unit) or as CSV (one row per unit, under
// a header that a new file is given). Each entry is on disk (synced) before Write returns, so a
// power cut loses at most the units still under way. A record that cannot be written says so,
// and takes nothing more: a unit must never go unrecorded behind the station's back. An entry is
// either in the file (and counted as written) or not in it at all (and given back to be printed):
// never both, never neither.
//
// Threading: Write from any thread (the ports'), one entry at a time.
class CStationRecord
{
public:
    CStationRecord(std::string strPath, ERecordFormat format, std::string strStation = {});

    // Opens the file for appending (a new CSV file gets its header), and proves that it takes
    // more before any unit is begun. False, with GetError, when it cannot be written, or when a
    // CSV file holds other columns than this tool writes; a file made here is then removed.
    // A record whose last line was cut short gets a line end first (GetNote says so).
    bool Open();
    // What Open did to the file that its user should know, "" when nothing.
    std::string GetNote() const;
    // Gives the entry what identifies it (its record_id when it has none yet, its seq, the
    // station), appends it and syncs it. True when the entry is in the file; false when it is not
    // (it was refused, or taken off again). GetError says why once the record failed, and nothing
    // more is written from then on, also when a failed sync left the entry in the file.
    bool Write(SUnitEntry& entry);
    std::string GetError() const;
    bool HasFailed() const;
    // Called once, on the writing thread, when the record fails: the station must take no new
    // unit from that moment, not only once its own thread has heard of the failure. Set before
    // the first Write.
    void SetOnFailure(std::function<void()> fnOnFailure) { m_fnOnFailure = std::move(fnOnFailure); }
    const std::string& GetPath() const { return m_strPath; }
    const std::string& GetStation() const { return m_strStation; }

    // The entry as a line of each form, without the line end.
    static std::string JsonLine(const SUnitEntry& entry);
    static std::string CsvRow(const SUnitEntry& entry);
    static const char* CsvHeader();

private:
    std::string NewRecordId();

    const std::string m_strPath;
    const ERecordFormat m_format;
    const std::string m_strStation;
    mutable std::mutex m_lock;
    CRecordFile m_file;       // guarded by m_lock
    std::string m_strError;   // guarded by m_lock; set once the record failed
    std::string m_strNote;    // guarded by m_lock
    unsigned m_nSeq = 0;      // guarded by m_lock: the entries given a number so far
    std::mt19937_64 m_random; // guarded by m_lock
    std::function<void()> m_fnOnFailure;
};
