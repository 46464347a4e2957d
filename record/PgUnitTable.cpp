#include "PgUnitTable.h"

#include <cstdio>

namespace
{
// One key of the server's advisory locks: two benches that make the tables at once wait for each
// other instead of one failing on the other's half-made table.
constexpr const char* kSchemaLock = "7248310561";

// The same columns as a bench's database, but for the mark of an entry sent, which is the
// bench's own; times in the server's own type. A table that the server's administrator made
// from this statement beforehand is taken as it is.
constexpr const char* kCreateUnits = R"(CREATE TABLE units (
    record_id      text PRIMARY KEY,
    seq            integer NOT NULL,
    station        text NOT NULL,
    schema         integer NOT NULL,
    start          timestamptz NOT NULL,
    "end"          timestamptz NOT NULL,
    port           text,
    device         text NOT NULL,
    unit           integer NOT NULL,
    receiver_info  text,
    receiver_port  text,
    receiver_rate  integer,
    model          text,
    version_before text,
    version_after  text,
    result         integer NOT NULL,
    result_text    text NOT NULL,
    passed         boolean NOT NULL,
    bytes_sent     bigint NOT NULL,
    duration_s     double precision NOT NULL,
    image_sha256   text NOT NULL,
    tool_version   text NOT NULL,
    usb_path       text,
    adapter_serial text,
    device_reply   text,
    operator       text,
    work_order     text
))";

// The questions people ask: a bench's units by time, a port's, the failures, a version's.
constexpr const char* kCreateIndexes[] = {
    "CREATE INDEX units_station_end ON units (station, \"end\")",
    "CREATE INDEX units_port ON units (port)",
    "CREATE INDEX units_result ON units (result)",
    "CREATE INDEX units_version_after ON units (version_after)",
};

constexpr const char* kInsert =
    "INSERT INTO units (record_id, seq, station, schema, start, \"end\", port, device, unit, "
    "receiver_info, receiver_port, receiver_rate, model, version_before, version_after, result, "
    "result_text, passed, bytes_sent, duration_s, image_sha256, tool_version, usb_path, "
    "adapter_serial, device_reply, operator, work_order) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
    "$9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26, "
    "$27) ON CONFLICT (record_id) DO NOTHING";

std::optional<std::string> OrNull(const std::string& strText)
{
    return strText.empty() ? std::nullopt : std::optional<std::string>(strText);
}

TPgParams ParamsOf(const SUnitEntry& entry)
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", entry.dDurationSeconds);
    return {
        entry.strRecordId,
        std::to_string(entry.nSeq),
        entry.strStation,
        std::to_string(kRecordSchema),
        FormatUtc(entry.start),
        FormatUtc(entry.end),
        OrNull(entry.strPort),
        entry.strDevice,
        std::to_string(entry.nUnit),
        OrNull(entry.strReceiverInfo),
        entry.cReceiverPort ? std::optional<std::string>(std::string(1, entry.cReceiverPort))
                            : std::nullopt,
        entry.nReceiverRate > 0 ? std::optional<std::string>(std::to_string(entry.nReceiverRate))
                                : std::nullopt,
        OrNull(entry.strModel),
        OrNull(entry.strVersionBefore),
        OrNull(entry.strVersionAfter),
        std::to_string(entry.nResult),
        entry.strResult,
        entry.bPassed ? "true" : "false",
        std::to_string(entry.nBytesSent),
        duration,
        entry.strImageSha256,
        entry.strToolVersion,
        OrNull(entry.strUsbPath),
        OrNull(entry.strAdapterSerial),
        OrNull(entry.strDeviceReply),
        OrNull(entry.strOperator),
        OrNull(entry.strWorkOrder),
    };
}
} // namespace

const char* CPgUnitTable::CreateSql()
{
    return kCreateUnits;
}

bool CPgUnitTable::Rollback()
{
    if (m_connection.IsOpen())
    {
        std::string strIgnored;
        m_connection.Command("ROLLBACK", strIgnored);
    }
    return false;
}

bool CPgUnitTable::Open(std::string& strError)
{
    if (!m_connection.Connect(strError) || !m_connection.Command("BEGIN", strError) ||
        !m_connection.Exec("tarvold_schema_lock", "SELECT pg_advisory_xact_lock($1::bigint)",
                           {kSchemaLock}, nullptr, strError))
    {
        return Rollback();
    }
    SPgRows found;
    if (!m_connection.Exec("tarvold_schema_found", "SELECT to_regclass($1) IS NOT NULL",
                           {"tarvold_schema"}, &found, strError))
    {
        return Rollback();
    }
    if (!found.rows.empty() && found.rows[0][0] == "t")
    {
        SPgRows version;
        if (!m_connection.Exec("tarvold_schema_version", "SELECT max(version) FROM tarvold_schema",
                               {}, &version, strError))
        {
            return Rollback();
        }
        const int nVersion =
            !version.rows.empty() && version.rows[0][0] ? std::stoi(*version.rows[0][0]) : 0;
        Rollback(); // nothing to change: the lock ends with the transaction
        if (nVersion > kSchemaVersion)
        {
            strError = "the server " + m_connection.GetName() + " keeps its record in form " +
                       std::to_string(nVersion) + ", newer than this tool's " +
                       std::to_string(kSchemaVersion) +
                       ": update the tool on this bench (nothing was changed on the server; the "
                       "entries wait in the bench's database)";
            return false;
        }
        return true;
    }
    // A table made beforehand keeps its indexes as its owner made them: only the owner may add
    // any.
    SPgRows units;
    if (!m_connection.Exec("tarvold_units_found", "SELECT to_regclass($1) IS NOT NULL", {"units"},
                           &units, strError))
    {
        return Rollback();
    }
    if (units.rows.empty() || units.rows[0][0] != "t")
    {
        if (!m_connection.Command(kCreateUnits, strError))
        {
            return Rollback();
        }
        for (const char* pszIndex : kCreateIndexes)
        {
            if (!m_connection.Command(pszIndex, strError))
            {
                return Rollback();
            }
        }
    }
    if (!m_connection.Command("CREATE TABLE tarvold_schema (version integer NOT NULL)", strError) ||
        !m_connection.Exec("tarvold_schema_insert", "INSERT INTO tarvold_schema VALUES ($1)",
                           {std::to_string(kSchemaVersion)}, nullptr, strError) ||
        !m_connection.Command("COMMIT", strError))
    {
        return Rollback();
    }
    return true;
}

bool CPgUnitTable::Insert(const std::vector<SUnitEntry>& entries, unsigned& nNew,
                          std::string& strError)
{
    nNew = 0;
    if (!m_connection.Command("BEGIN", strError))
    {
        return Rollback();
    }
    for (const SUnitEntry& entry : entries)
    {
        SPgRows inserted;
        if (!m_connection.Exec("tarvold_insert_unit", kInsert, ParamsOf(entry), &inserted,
                               strError))
        {
            return Rollback();
        }
        nNew += static_cast<unsigned>(inserted.nAffected);
    }
    if (!m_connection.Command("COMMIT", strError))
    {
        return Rollback();
    }
    return true;
}
