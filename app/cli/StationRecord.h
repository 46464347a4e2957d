#pragma once

#include "CliOptions.h"
#include "RecordFile.h"
#include "UnitEntry.h"

#include <functional>
#include <mutex>
#include <string>

// The record of a production station: one entry per unit, appended to a file that may hold the
// entries of earlier runs, as JSON lines (one object per unit) or as CSV (one row per unit, under
// a header that a new file is given). Each entry is on disk (synced) before Write returns, so a
// power cut loses at most the units still under way. A record that cannot be written says so,
// and takes nothing more: a unit must never go unrecorded behind the station's back.
//
// Threading: Write from any thread (the ports'), one entry at a time.
class CStationRecord
{
public:
    CStationRecord(std::string strPath, ERecordFormat format);

    // Opens the file for appending (a new CSV file gets its header). False, with GetError, when
    // it cannot be written, or when a CSV file holds other columns than this tool writes.
    bool Open();
    // Appends the entry and syncs it; false once the record cannot be written (GetError says
    // why, and nothing more is written).
    bool Write(const SUnitEntry& entry);
    std::string GetError() const;
    bool HasFailed() const;
    // Called once, on the writing thread, when the record fails: the station must take no new
    // unit from that moment, not only once its own thread has heard of the failure. Set before
    // the first Write.
    void SetOnFailure(std::function<void()> fnOnFailure) { m_fnOnFailure = std::move(fnOnFailure); }
    const std::string& GetPath() const { return m_strPath; }

    // The entry as a line of each form, without the line end.
    static std::string JsonLine(const SUnitEntry& entry);
    static std::string CsvRow(const SUnitEntry& entry);
    static const char* CsvHeader();

private:
    const std::string m_strPath;
    const ERecordFormat m_format;
    mutable std::mutex m_lock;
    CRecordFile m_file;     // guarded by m_lock
    std::string m_strError; // guarded by m_lock; set once the record failed
    std::function<void()> m_fnOnFailure;
};
