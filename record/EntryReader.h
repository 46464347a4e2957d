#pragma once

#include "LineRecord.h"
#include "UnitEntry.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// What a line of a record held.
enum class ELineRead
{
    Entry,     // an entry, now in the caller's SUnitEntry
    NoEntry,   // a blank line, or the CSV header
    Malformed, // not an entry this tool wrote: strWhy says what is wrong with it
    NotRecord, // the CSV header is not the record's: no line of the file can be read
};

// Reads the record's line forms back into entries, as EntryText writes them, in every schema the
// record has had: the first, without record_id, seq, station and schema; the second; and the
// third, with the device's reply, the operator and the work order. Texts are unescaped exactly as
// the writer escaped them (JSON string escapes; in CSV a doubled quote, \\ and \xNN), so an
// entry read back is the entry that was written. A CSV record's first line is its header, and
// its columns are found by their names there, so the header of every schema reads.
//
// A line that is not an entry is refused whole, with what is wrong with it; the reader never
// trusts a length, a number or an escape from the file.
//
// Threading: one object per thread (it keeps a CSV record's columns).
class CEntryReader
{
public:
    explicit CEntryReader(ERecordFormat format);

    // Reads one line, without its line end (a CR before it is dropped here). The entry is
    // overwritten, field by field, whatever the result.
    ELineRead Read(std::string_view line, SUnitEntry& entry, std::string& strWhy);
    // The schema of the entry read last (1 for an entry that names none).
    int GetSchema() const { return m_nSchema; }

    // The fields of an entry, in the order the writer gives them.
    enum EField : std::uint8_t
    {
        Schema,
        RecordId,
        Seq,
        Station,
        Start,
        End,
        Port,
        Device,
        Unit,
        ReceiverInfo,
        ReceiverPort,
        ReceiverRate,
        Model,
        VersionBefore,
        VersionAfter,
        Result,
        ResultText,
        Passed,
        BytesSent,
        Duration,
        ImageSha256,
        ToolVersion,
        UsbPath,
        AdapterSerial,
        DeviceReply,
        Operator,
        WorkOrder,
        FieldCount,
    };
    // A value as the line gave it, before it is turned into the entry's field.
    struct SValue;

private:
    ELineRead ReadJson(std::string_view line, SUnitEntry& entry, std::string& strWhy);
    ELineRead ReadCsv(std::string_view line, SUnitEntry& entry, std::string& strWhy);
    ELineRead ReadCsvHeader(std::string_view line, std::string& strWhy);
    bool Set(EField field, const SValue& value, SUnitEntry& entry, std::string& strWhy);
    bool Finish(std::uint32_t nSeen, SUnitEntry& entry, std::string& strWhy);

    const ERecordFormat m_format;
    int m_nSchema = 1;
    bool m_bHeaderRead = false;                 // CSV: the first line was read
    std::array<EField, FieldCount> m_columns{}; // CSV: the field of each column
    std::size_t m_nColumns = 0;                 // CSV: the header's columns
    std::string m_strScratch;                   // a time or a number's unescaped text
};
