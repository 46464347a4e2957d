#include "SqliteUnits.h"

#include "SqliteStatement.h"

#include <sqlite3.h>

#include <cstdint>

namespace
{
// The schema before the device's reply, the bench's labels and the forwarding were kept, for
// reference: the table as it was is what the first migration starts from.
//   units(record_id TEXT PRIMARY KEY, seq, station, schema, start, "end", port, device, unit,
//         receiver_info, receiver_port, receiver_rate, model, version_before, version_after,
//         result, result_text, passed, bytes_sent, duration_s, image_sha256, tool_version,
//         usb_path, adapter_serial), with the indexes of station and end time, port, result and
//   version after.
constexpr const char* kCreate = R"(
CREATE TABLE units (
    record_id      TEXT PRIMARY KEY NOT NULL,
    seq            INTEGER NOT NULL,
    station        TEXT NOT NULL,
    schema         INTEGER NOT NULL,
    start          TEXT NOT NULL,
    "end"          TEXT NOT NULL,
    port           TEXT,
    device         TEXT NOT NULL,
    unit           INTEGER NOT NULL,
    receiver_info  TEXT,
    receiver_port  TEXT,
    receiver_rate  INTEGER,
    model          TEXT,
    version_before TEXT,
    version_after  TEXT,
    result         INTEGER NOT NULL,
    result_text    TEXT NOT NULL,
    passed         INTEGER NOT NULL,
    bytes_sent     INTEGER NOT NULL,
    duration_s     REAL NOT NULL,
    image_sha256   TEXT NOT NULL,
    tool_version   TEXT NOT NULL,
    usb_path       TEXT,
    adapter_serial TEXT,
    device_reply   TEXT,
    operator       TEXT,
    work_order     TEXT,
    sent_at        TEXT
);
CREATE INDEX units_station_end ON units(station, "end");
CREATE INDEX units_port ON units(port);
CREATE INDEX units_result ON units(result);
CREATE INDEX units_version_after ON units(version_after);
CREATE INDEX units_unsent ON units(sent_at) WHERE sent_at IS NULL;
)";

// Schema 2 to 3: the device's whole reply, who ran the bench for which order, and when the entry
// reached a shared server (null: not yet; the entries before are all still to be forwarded).
constexpr const char* kFrom2 = R"(
ALTER TABLE units ADD COLUMN device_reply TEXT;
ALTER TABLE units ADD COLUMN operator TEXT;
ALTER TABLE units ADD COLUMN work_order TEXT;
ALTER TABLE units ADD COLUMN sent_at TEXT;
CREATE INDEX units_unsent ON units(sent_at) WHERE sent_at IS NULL;
)";

constexpr const char* kInsert =
    "INSERT INTO units (schema, record_id, seq, station, start, \"end\", port, device, unit, "
    "receiver_info, receiver_port, receiver_rate, model, version_before, version_after, result, "
    "result_text, passed, bytes_sent, duration_s, image_sha256, tool_version, usb_path, "
    "adapter_serial, device_reply, operator, work_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, "
    "?27) ON CONFLICT (record_id) DO NOTHING";

// ReadEntry's columns, in its order; the last ones came with schema 3.
constexpr const char* kColumnsOf2 =
    "record_id, seq, station, start, \"end\", port, device, unit, receiver_info, receiver_port, "
    "receiver_rate, model, version_before, version_after, result, result_text, passed, "
    "bytes_sent, duration_s, image_sha256, tool_version, usb_path, adapter_serial";

// Two digits or more at text[nAt...], as a number; -1 when they are not digits.
int Digits(std::string_view text, std::size_t nAt, std::size_t nCount)
{
    int nValue = 0;
    for (std::size_t i = nAt; i < nAt + nCount; ++i)
    {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
        {
            return -1;
        }
        nValue = nValue * 10 + (text[i] - '0');
    }
    return nValue;
}
} // namespace

const char* UnitsCreateSql()
{
    return kCreate;
}

const char* UnitsMigrationSql(int nFrom)
{
    return nFrom == 2 ? kFrom2 : nullptr;
}

const char* UnitsInsertSql()
{
    return kInsert;
}

void BindEntry(CSqliteStatement& statement, const SUnitEntry& entry)
{
    statement.Bind(1, std::int64_t{kRecordSchema});
    statement.Bind(2, entry.strRecordId);
    statement.Bind(3, std::int64_t{entry.nSeq});
    statement.Bind(4, entry.strStation);
    statement.Bind(5, FormatUtc(entry.start));
    statement.Bind(6, FormatUtc(entry.end));
    statement.BindOrNull(7, entry.strPort);
    statement.Bind(8, entry.strDevice);
    statement.Bind(9, std::int64_t{entry.nUnit});
    statement.BindOrNull(10, entry.strReceiverInfo);
    statement.BindOrNull(11, entry.cReceiverPort == '\0'
                                 ? std::string_view()
                                 : std::string_view(&entry.cReceiverPort, 1));
    if (entry.nReceiverRate > 0)
    {
        statement.Bind(12, std::int64_t{entry.nReceiverRate});
    }
    else
    {
        statement.BindNull(12);
    }
    statement.BindOrNull(13, entry.strModel);
    statement.BindOrNull(14, entry.strVersionBefore);
    statement.BindOrNull(15, entry.strVersionAfter);
    statement.Bind(16, std::int64_t{entry.nResult});
    statement.Bind(17, entry.strResult);
    statement.Bind(18, std::int64_t{entry.bPassed ? 1 : 0});
    statement.Bind(19, std::int64_t{entry.nBytesSent});
    statement.Bind(20, entry.dDurationSeconds);
    statement.Bind(21, entry.strImageSha256);
    statement.Bind(22, entry.strToolVersion);
    statement.BindOrNull(23, entry.strUsbPath);
    statement.BindOrNull(24, entry.strAdapterSerial);
    statement.BindOrNull(25, entry.strDeviceReply);
    statement.BindOrNull(26, entry.strOperator);
    statement.BindOrNull(27, entry.strWorkOrder);
}

std::string UnitsSelectColumns(int nSchema)
{
    return std::string(kColumnsOf2) +
           (nSchema >= 3 ? ", device_reply, operator, work_order" : ", NULL, NULL, NULL");
}

SUnitEntry ReadEntry(const CSqliteStatement& statement)
{
    SUnitEntry entry;
    ReadEntry(statement, entry);
    return entry;
}

void ReadEntry(const CSqliteStatement& statement, SUnitEntry& entry)
{
    // Assigned, not built anew: a reader of a million rows keeps the texts' room from row to row.
    const auto text = [&statement](int nColumn, std::string& strTo) {
        strTo.assign(statement.TextView(nColumn));
    };
    text(0, entry.strRecordId);
    entry.nSeq = static_cast<unsigned>(statement.Integer(1));
    text(2, entry.strStation);
    entry.start = ParseUtc(statement.TextView(3)).value_or(std::chrono::system_clock::time_point{});
    entry.end = ParseUtc(statement.TextView(4)).value_or(std::chrono::system_clock::time_point{});
    text(5, entry.strPort);
    text(6, entry.strDevice);
    entry.nUnit = static_cast<unsigned>(statement.Integer(7));
    text(8, entry.strReceiverInfo);
    const std::string_view receiverPort = statement.TextView(9);
    entry.cReceiverPort = receiverPort.empty() ? '\0' : receiverPort.front();
    entry.nReceiverRate = static_cast<int>(statement.Integer(10));
    text(11, entry.strModel);
    text(12, entry.strVersionBefore);
    text(13, entry.strVersionAfter);
    entry.nResult = static_cast<int>(statement.Integer(14));
    text(15, entry.strResult);
    entry.bPassed = statement.Integer(16) != 0;
    entry.nBytesSent = static_cast<std::uint32_t>(statement.Integer(17));
    entry.dDurationSeconds = statement.Real(18);
    text(19, entry.strImageSha256);
    text(20, entry.strToolVersion);
    text(21, entry.strUsbPath);
    text(22, entry.strAdapterSerial);
    text(23, entry.strDeviceReply);
    text(24, entry.strOperator);
    text(25, entry.strWorkOrder);
}

std::optional<std::chrono::system_clock::time_point> ParseUtc(std::string_view text)
{
    // 2026-12-17T10:31:05.123Z
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z')
    {
        return std::nullopt;
    }
    const int nYear = Digits(text, 0, 4);
    const int nMonth = Digits(text, 5, 2);
    const int nDay = Digits(text, 8, 2);
    const int nHour = Digits(text, 11, 2);
    const int nMinute = Digits(text, 14, 2);
    const int nSecond = Digits(text, 17, 2);
    const int nMilli = Digits(text, 20, 3);
    if (nYear < 0 || nMonth < 1 || nDay < 1 || nHour < 0 || nHour > 23 || nMinute < 0 ||
        nMinute > 59 || nSecond < 0 || nSecond > 60 || nMilli < 0)
    {
        return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{year{nYear}, month{static_cast<unsigned>(nMonth)},
                              day{static_cast<unsigned>(nDay)}};
    if (!date.ok())
    {
        return std::nullopt;
    }
    return system_clock::time_point(sys_days(date) + hours(nHour) + minutes(nMinute) +
                                    seconds(nSecond) + milliseconds(nMilli));
}

bool RunSql(sqlite3* pDb, const char* pszSql, std::string& strError)
{
    char* pszError = nullptr;
    if (sqlite3_exec(pDb, pszSql, nullptr, nullptr, &pszError) == SQLITE_OK)
    {
        return true;
    }
    strError = pszError != nullptr ? pszError : sqlite3_errmsg(pDb);
    sqlite3_free(pszError);
    return false;
}

bool ReadSchema(sqlite3* pDb, int& nSchema, bool& bHasTables, std::string& strError)
{
    CSqliteStatement version(pDb, "PRAGMA user_version");
    if (!version.IsReady() || !version.Step())
    {
        strError = version.GetError();
        return false;
    }
    nSchema = static_cast<int>(version.Integer(0));
    CSqliteStatement tables(pDb, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    if (!tables.IsReady() || !tables.Step())
    {
        strError = tables.GetError();
        return false;
    }
    bHasTables = tables.Integer(0) > 0;
    return true;
}
