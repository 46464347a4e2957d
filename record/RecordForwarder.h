#pragma once

#include "PgConnection.h"
#include "PgUnitTable.h"
#include "RecordSink.h"
#include "UnitEntry.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CSqliteRecord;

// How the forwarder paces itself; the defaults are a bench's, a test's are shorter.
struct SForwarderTimes
{
    SPgDeadlines deadlines;                        // of each call to the server
    std::chrono::milliseconds firstPause{1000};    // after the first failure
    std::chrono::milliseconds longestPause{30000}; // the pause doubles up to this
    std::chrono::milliseconds lastTry{3000};       // what a stop gives it, at most
    std::size_t nBatch = 200;                      // entries in one transaction
};

// Takes the entries that a bench keeps in its SQLite database (the spool) to the shared
// PostgreSQL server: it reads those not marked sent, oldest first, inserts them in one
// transaction (an entry that the server has already is left as it is), and then marks them sent.
// An entry is thus on the server exactly once, also when the forwarder stopped between its
// insert and its mark, or when two forwarders share the spool.
//
// When the server cannot be reached (down, restarted, a network gone, a statement timed out) the
// entries wait in the spool and the forwarder tries again after a pause that doubles up to the
// longest. A new entry wakes it when it waits for work, never during a pause. What an earlier
// run left in the spool goes first.
//
// Threading: its own thread between Start and Stop; Keep and FillState from any thread.
class CRecordForwarder
{
public:
    CRecordForwarder(CSqliteRecord& spool, std::string strConninfo, SForwarderTimes times = {});
    ~CRecordForwarder();
    CRecordForwarder(const CRecordForwarder&) = delete;
    CRecordForwarder& operator=(const CRecordForwarder&) = delete;

    // Counts what waits in the spool and starts the thread.
    void Start();
    // Keeps the entry in the spool, counted as waiting, to be forwarded soon: true once it is
    // durable there. The count and the spool's own count are taken under one lock, so that an
    // entry is never counted twice.
    bool Keep(SUnitEntry& entry);
    // Gives the thread one last try, cut short after times.lastTry, and ends it. Entries that
    // did not reach the server stay in the spool for a later run.
    void Stop();

    // The forwarder's part of the record's state: what waits, since when, the server.
    void FillState(SRecordState& state) const;

    // For tests and the benchmark: called on the forwarder's thread with each batch once the
    // server has committed it, before it is marked sent in the spool.
    void SetAfterInsert(std::function<void(const std::vector<SUnitEntry>&)> fnAfterInsert)
    {
        m_fnAfterInsert = std::move(fnAfterInsert);
    }

private:
    void Run();
    // Forwards until the spool has nothing unsent: true; false at the first failure.
    bool Pass();
    void Refresh();
    void Failed(const std::string& strError);

    CSqliteRecord& m_spool;
    const SForwarderTimes m_times;
    CPgConnection m_connection; // the thread's
    CPgUnitTable m_table;       // the thread's
    bool m_bTableOpen = false;  // the thread's: the table was opened on this connection
    std::function<void(const std::vector<SUnitEntry>&)> m_fnAfterInsert;

    std::mutex m_countLock; // held over a spool's write and its count, with the count's update
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bWork = false;    // guarded by m_lock: an entry came
    bool m_bStop = false;    // guarded by m_lock
    unsigned m_nWaiting = 0; // guarded by m_lock
    std::optional<std::chrono::system_clock::time_point> m_since; // guarded by m_lock
    bool m_bReachable = false;                                    // guarded by m_lock
    std::string m_strServerError;                                 // guarded by m_lock
    std::thread m_thread;
};
