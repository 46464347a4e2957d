#pragma once

#include "RecordForwarder.h"
#include "RecordSink.h"
#include "SqliteRecord.h"
#include "UnitEntry.h"

#include <memory>
#include <string>

// The record of a bench that shares a PostgreSQL server with others (--log postgresql://...):
// every entry is kept in the bench's own SQLite database first, and counts as recorded once it
// is durable there; a forwarder then takes it to the server. The station never waits for the
// server: when it cannot be reached the entries wait in the database, and GetState says how
// many, since when, and why. A later run forwards what an earlier one left.
//
// The connection text must hold no password (the password comes from a password file, the
// environment, a service file or a certificate); the text is shown with any password masked.
//
// Threading: as cRecordSink; Finish from the thread that ends the station.
class CPgRecord : public cRecordSink
{
public:
    // strSpoolPath "": the bench's default database (DefaultRecordPath), found at Open.
    CPgRecord(std::string strConninfo, std::string strSpoolPath, SRecordLabels labels,
              SForwarderTimes times = {});
    ~CPgRecord() override;

    // Refuses a connection text that libpq cannot read or that holds a password, opens the
    // bench's database and starts the forwarder. The server need not be reachable.
    bool Open() override;
    std::string GetNote() const override;
    // Keeps the entry in the bench's database; true once it is durable there.
    bool Write(SUnitEntry& entry) override;
    std::string GetError() const override;
    bool HasFailed() const override;
    // The server, its password masked.
    std::string GetName() const override { return m_strName; }
    std::string GetStation() const override { return m_labels.strStation; }
    SRecordState GetState() const override;
    // The forwarder's last, short try; entries that did not reach the server stay in the spool.
    void Finish() override;

    // The bench's database, once Open found it.
    const std::string& GetSpoolPath() const { return m_strSpoolPath; }

private:
    const std::string m_strName;
    const std::string m_strConninfo;
    const SRecordLabels m_labels;
    const SForwarderTimes m_times;
    // Set by Open only, before any other thread uses the record.
    std::string m_strSpoolPath;
    std::unique_ptr<CSqliteRecord> m_pSpool;
    std::unique_ptr<CRecordForwarder> m_pForwarder;
    std::string m_strError;
};
