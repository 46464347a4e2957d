#include "EntryReader.h"

#include "IsoTime.h"
#include "TextEscape.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

// The newest schema this reader knows the fields of; the writer never gets ahead of it.
static_assert(kRecordSchema <= 3, "the reader must learn the new schema's fields first");

namespace
{
constexpr int kNewestSchema = 3;

constexpr std::string_view kNames[CEntryReader::FieldCount] = {
    "schema",        "record_id",     "seq",      "station",        "start",
    "end",           "port",          "device",   "unit",           "receiver_info",
    "receiver_port", "receiver_rate", "model",    "version_before", "version_after",
    "result",        "result_text",   "passed",   "bytes_sent",     "duration_s",
    "image_sha256",  "tool_version",  "usb_path", "adapter_serial", "device_reply",
    "operator",      "work_order",
};

// Every entry names these; the rest may be missing (an older schema) or null (not known).
constexpr std::uint32_t kRequired = (1u << CEntryReader::Start) | (1u << CEntryReader::End) |
                                    (1u << CEntryReader::Result) | (1u << CEntryReader::Passed);

// A longest duration that the writer's form keeps as it is: a bench's unit takes minutes.
constexpr double kLongestDuration = 1e9;

std::string Quoted(std::string_view name)
{
    return "\"" + std::string(name) + "\"";
}

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
    {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f')
    {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F')
    {
        return ch - 'A' + 10;
    }
    return -1;
}

// The index of a field's name, the writer's next one tried first; FieldCount for a name the
// record does not have.
CEntryReader::EField FieldNamed(std::string_view name, std::size_t nHint)
{
    if (nHint < CEntryReader::FieldCount && kNames[nHint] == name)
    {
        return static_cast<CEntryReader::EField>(nHint);
    }
    for (std::size_t i = 0; i < CEntryReader::FieldCount; ++i)
    {
        if (kNames[i] == name)
        {
            return static_cast<CEntryReader::EField>(i);
        }
    }
    return CEntryReader::FieldCount;
}

void AppendUtf8(std::uint32_t nCode, std::string& out)
{
    if (nCode < 0x80)
    {
        out += static_cast<char>(nCode);
    }
    else if (nCode < 0x800)
    {
        out += static_cast<char>(0xC0 | (nCode >> 6));
        out += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else if (nCode < 0x10000)
    {
        out += static_cast<char>(0xE0 | (nCode >> 12));
        out += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (nCode >> 18));
        out += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

bool Hex4(std::string_view raw, std::size_t nAt, std::uint32_t& nCode)
{
    if (nAt + 4 > raw.size())
    {
        return false;
    }
    nCode = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const int nDigit = HexDigit(raw[nAt + i]);
        if (nDigit < 0)
        {
            return false;
        }
        nCode = nCode * 16 + static_cast<std::uint32_t>(nDigit);
    }
    return true;
}

// A JSON string's inside, its escapes already checked by the scanner. \u00NN is the byte NN:
// the writer gives every byte above 0x7E that way, so the device's bytes come back as they
// came; a higher code (a file written by something else) becomes its UTF-8.
bool UnescapeJson(std::string_view raw, std::string& out, std::string& strWhy)
{
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] != '\\')
        {
            out += raw[i];
            continue;
        }
        const char ch = raw[++i];
        switch (ch)
        {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'u': {
            std::uint32_t nCode = 0;
            Hex4(raw, i + 1, nCode);
            i += 4;
            if (nCode < 0x100)
            {
                out += static_cast<char>(nCode);
                break;
            }
            if (nCode >= 0xDC00 && nCode <= 0xDFFF)
            {
                strWhy = "a \\u escape is the second half of a pair without its first";
                return false;
            }
            if (nCode >= 0xD800 && nCode <= 0xDBFF)
            {
                std::uint32_t nLow = 0;
                if (i + 2 >= raw.size() || raw[i + 1] != '\\' || raw[i + 2] != 'u' ||
                    !Hex4(raw, i + 3, nLow) || nLow < 0xDC00 || nLow > 0xDFFF)
                {
                    strWhy = "a \\u escape is the first half of a pair without its second";
                    return false;
                }
                i += 6;
                nCode = 0x10000 + ((nCode - 0xD800) << 10) + (nLow - 0xDC00);
            }
            AppendUtf8(nCode, out);
            break;
        }
        default: // '"', '\\', '/'
            out += ch;
        }
    }
    return true;
}

// A CSV field's text: a doubled quote inside a quoted field is one quote; \\ is a backslash and
// \xNN the byte NN, as the writer escapes what is not printable ASCII.
bool UnescapeCsv(std::string_view raw, bool bQuoted, std::string& out, std::string& strWhy)
{
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        const char ch = raw[i];
        if (ch == '"' && bQuoted)
        {
            ++i; // the scanner let only doubled quotes through
            out += '"';
        }
        else if (ch == '\\')
        {
            if (i + 1 < raw.size() && raw[i + 1] == '\\')
            {
                out += '\\';
                ++i;
            }
            else if (i + 3 < raw.size() && raw[i + 1] == 'x' && HexDigit(raw[i + 2]) >= 0 &&
                     HexDigit(raw[i + 3]) >= 0)
            {
                out += static_cast<char>(HexDigit(raw[i + 2]) * 16 + HexDigit(raw[i + 3]));
                i += 3;
            }
            else
            {
                strWhy = "a backslash that is neither \\\\ nor \\xNN";
                return false;
            }
        }
        else
        {
            out += ch;
        }
    }
    return true;
}

bool IsUuid(std::string_view text)
{
    if (text.size() != 36)
    {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const bool bDash = i == 8 || i == 13 || i == 18 || i == 23;
        if (bDash ? text[i] != '-' : HexDigit(text[i]) < 0)
        {
            return false;
        }
    }
    return true;
}

void Clear(SUnitEntry& entry)
{
    for (std::string* pText :
         {&entry.strRecordId, &entry.strStation, &entry.strPort, &entry.strDevice,
          &entry.strReceiverInfo, &entry.strModel, &entry.strVersionBefore, &entry.strVersionAfter,
          &entry.strResult, &entry.strImageSha256, &entry.strToolVersion, &entry.strUsbPath,
          &entry.strAdapterSerial, &entry.strDeviceReply, &entry.strOperator, &entry.strWorkOrder})
    {
        pText->clear();
    }
    entry.nSeq = 0;
    entry.start = {};
    entry.end = {};
    entry.nUnit = 0;
    entry.cReceiverPort = '\0';
    entry.nReceiverRate = 0;
    entry.nResult = 0;
    entry.bPassed = false;
    entry.nBytesSent = 0;
    entry.dDurationSeconds = 0;
}

void SkipBlanks(std::string_view line, std::size_t& nAt)
{
    while (nAt < line.size() && (line[nAt] == ' ' || line[nAt] == '\t'))
    {
        ++nAt;
    }
}
} // namespace

struct CEntryReader::SValue
{
    enum EKind
    {
        JsonText,   // raw: the inside of the quotes, escapes checked
        JsonNumber, // raw: the number as written
        JsonTrue,
        JsonFalse,
        JsonNull,
        CsvQuoted, // raw: the inside of the quotes, quotes still doubled
        CsvBare,   // raw: the field as it stands
    };
    EKind eKind = JsonNull;
    std::string_view raw;

    bool IsJson() const { return eKind <= JsonNull; }
    // Nothing there: JSON's null, or an empty CSV field.
    bool IsNull() const
    {
        return eKind == JsonNull || ((eKind == CsvBare || eKind == CsvQuoted) && raw.empty());
    }
    bool Text(std::string& out, std::string& strWhy) const
    {
        switch (eKind)
        {
        case JsonText:
            return UnescapeJson(raw, out, strWhy);
        case JsonNull:
            out.clear();
            return true;
        case CsvQuoted:
        case CsvBare:
            return UnescapeCsv(raw, eKind == CsvQuoted, out, strWhy);
        default:
            strWhy = "a text is expected";
            return false;
        }
    }
    // The text of a number: JSON's number, or a CSV field's.
    bool NumberText(std::string& scratch, std::string_view& text, std::string& strWhy) const
    {
        if (eKind == JsonNumber || eKind == CsvBare)
        {
            text = raw;
            return true;
        }
        if (eKind == CsvQuoted)
        {
            if (!UnescapeCsv(raw, true, scratch, strWhy))
            {
                return false;
            }
            text = scratch;
            return true;
        }
        strWhy = "a number is expected";
        return false;
    }
};

namespace
{
using SValue = CEntryReader::SValue;

template <typename T>
bool Integer(const SValue& value, std::string& scratch, T& nOut, std::string& strWhy)
{
    std::string_view text;
    if (!value.NumberText(scratch, text, strWhy))
    {
        return false;
    }
    T nValue{};
    const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nValue);
    if (text.empty() || error != std::errc() || pEnd != text.data() + text.size())
    {
        strWhy = "a whole number";
        if constexpr (std::is_unsigned_v<T>)
        {
            strWhy += " from 0";
        }
        strWhy += " up to " + std::to_string(std::numeric_limits<T>::max()) + " is expected";
        return false;
    }
    nOut = nValue;
    return true;
}

// The JSON value at nAt, checked as JSON has it; only the plain values that an entry holds.
bool ScanJsonValue(std::string_view line, std::size_t& nAt, SValue& value, std::string& strWhy)
{
    if (nAt >= line.size())
    {
        strWhy = "the line ends where a value is expected";
        return false;
    }
    const char first = line[nAt];
    if (first == '"')
    {
        const std::size_t nBegin = ++nAt;
        while (nAt < line.size() && line[nAt] != '"')
        {
            const auto c = static_cast<unsigned char>(line[nAt]);
            if (c < 0x20)
            {
                strWhy = "a control byte inside a string (JSON has it escaped)";
                return false;
            }
            if (c == '\\')
            {
                if (++nAt >= line.size())
                {
                    break;
                }
                const char esc = line[nAt];
                std::uint32_t nCode = 0;
                if (esc == 'u')
                {
                    if (!Hex4(line, nAt + 1, nCode))
                    {
                        strWhy = "a \\u escape without its four hex digits";
                        return false;
                    }
                    nAt += 4;
                }
                else if (std::string_view("\"\\/bfnrt").find(esc) == std::string_view::npos)
                {
                    strWhy = std::string("an unknown escape \\") +
                             (static_cast<unsigned char>(esc) >= 0x20 &&
                                      static_cast<unsigned char>(esc) < 0x7F
                                  ? std::string(1, esc)
                                  : std::string("(a control byte)"));
                    return false;
                }
            }
            ++nAt;
        }
        if (nAt >= line.size())
        {
            strWhy = "a string that is not closed";
            return false;
        }
        value.eKind = SValue::JsonText;
        value.raw = line.substr(nBegin, nAt - nBegin);
        ++nAt;
        return true;
    }
    for (const auto& [word, eKind] : {std::pair{std::string_view("true"), SValue::JsonTrue},
                                      std::pair{std::string_view("false"), SValue::JsonFalse},
                                      std::pair{std::string_view("null"), SValue::JsonNull}})
    {
        if (line.substr(nAt, word.size()) == word)
        {
            value.eKind = eKind;
            value.raw = line.substr(nAt, word.size());
            nAt += word.size();
            return true;
        }
    }
    if (first == '-' || (first >= '0' && first <= '9'))
    {
        // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t nBegin = nAt;
        const auto digits = [&] {
            const std::size_t nFrom = nAt;
            while (nAt < line.size() && line[nAt] >= '0' && line[nAt] <= '9')
            {
                ++nAt;
            }
            return nAt - nFrom;
        };
        if (line[nAt] == '-')
        {
            ++nAt;
        }
        const bool bLeadingZero = nAt < line.size() && line[nAt] == '0';
        const std::size_t nWhole = digits();
        bool bOk = nWhole > 0 && (!bLeadingZero || nWhole == 1);
        if (bOk && nAt < line.size() && line[nAt] == '.')
        {
            ++nAt;
            bOk = digits() > 0;
        }
        if (bOk && nAt < line.size() && (line[nAt] == 'e' || line[nAt] == 'E'))
        {
            ++nAt;
            if (nAt < line.size() && (line[nAt] == '+' || line[nAt] == '-'))
            {
                ++nAt;
            }
            bOk = digits() > 0;
        }
        if (!bOk)
        {
            strWhy = "a number that JSON does not have";
            return false;
        }
        value.eKind = SValue::JsonNumber;
        value.raw = line.substr(nBegin, nAt - nBegin);
        return true;
    }
    strWhy = first == '{' || first == '['
                 ? "an object or a list as a value (an entry's values are plain)"
                 : "something that is not a JSON value";
    return false;
}
} // namespace

CEntryReader::CEntryReader(ERecordFormat format)
    : m_format(format)
{
}

ELineRead CEntryReader::Read(std::string_view line, SUnitEntry& entry, std::string& strWhy)
{
    if (!line.empty() && line.back() == '\r')
    {
        line.remove_suffix(1);
    }
    // A byte-order mark, as some editors put before a file's first line.
    if (line.substr(0, 3) == "\xEF\xBB\xBF")
    {
        line.remove_prefix(3);
    }
    std::size_t nAt = 0;
    SkipBlanks(line, nAt);
    if (nAt == line.size() && (m_format == ERecordFormat::JsonLines || m_bHeaderRead))
    {
        return ELineRead::NoEntry;
    }
    Clear(entry);
    m_nSchema = 1;
    return m_format == ERecordFormat::Csv ? ReadCsv(line, entry, strWhy)
                                          : ReadJson(line, entry, strWhy);
}

ELineRead CEntryReader::ReadJson(std::string_view line, SUnitEntry& entry, std::string& strWhy)
{
    std::size_t nAt = 0;
    SkipBlanks(line, nAt);
    if (nAt >= line.size() || line[nAt] != '{')
    {
        strWhy = "not a JSON object";
        return ELineRead::Malformed;
    }
    ++nAt;
    std::uint32_t nSeen = 0;
    std::size_t nHint = 0;
    SValue key;
    SValue value;
    SkipBlanks(line, nAt);
    bool bFirst = true;
    while (true)
    {
        if (nAt < line.size() && line[nAt] == '}' && bFirst)
        {
            ++nAt;
            break;
        }
        bFirst = false;
        if (nAt >= line.size() || line[nAt] != '"')
        {
            strWhy = "a name in quotes is expected";
            return ELineRead::Malformed;
        }
        if (!ScanJsonValue(line, nAt, key, strWhy))
        {
            return ELineRead::Malformed;
        }
        SkipBlanks(line, nAt);
        if (nAt >= line.size() || line[nAt] != ':')
        {
            strWhy = "a colon is expected after a name";
            return ELineRead::Malformed;
        }
        ++nAt;
        SkipBlanks(line, nAt);
        if (!ScanJsonValue(line, nAt, value, strWhy))
        {
            return ELineRead::Malformed;
        }
        std::string_view name = key.raw;
        if (name.find('\\') != std::string_view::npos)
        {
            if (!UnescapeJson(key.raw, m_strScratch, strWhy))
            {
                return ELineRead::Malformed;
            }
            name = m_strScratch;
        }
        const EField field = FieldNamed(name, nHint);
        // A name the record does not have is another program's addition: left alone.
        if (field != FieldCount)
        {
            if ((nSeen & (1u << field)) != 0)
            {
                strWhy = Quoted(kNames[field]) + " is given twice";
                return ELineRead::Malformed;
            }
            nSeen |= 1u << field;
            nHint = field + 1;
            if (!Set(field, value, entry, strWhy))
            {
                strWhy = Quoted(kNames[field]) + ": " + strWhy;
                return ELineRead::Malformed;
            }
        }
        SkipBlanks(line, nAt);
        if (nAt < line.size() && line[nAt] == ',')
        {
            ++nAt;
            SkipBlanks(line, nAt);
            continue;
        }
        if (nAt < line.size() && line[nAt] == '}')
        {
            ++nAt;
            break;
        }
        strWhy = "a comma or the object's end is expected after " +
                 (field != FieldCount ? Quoted(kNames[field]) : std::string("a value"));
        return ELineRead::Malformed;
    }
    SkipBlanks(line, nAt);
    if (nAt != line.size())
    {
        strWhy = "more follows the object on its line";
        return ELineRead::Malformed;
    }
    return Finish(nSeen, entry, strWhy) ? ELineRead::Entry : ELineRead::Malformed;
}

namespace
{
// The CSV field at nAt, up to its comma or the line's end; nAt is then past the comma.
bool ScanCsvField(std::string_view line, std::size_t& nAt, SValue& value, bool& bLast,
                  std::string& strWhy)
{
    if (nAt < line.size() && line[nAt] == '"')
    {
        const std::size_t nBegin = ++nAt;
        while (true)
        {
            const std::size_t nQuote = line.find('"', nAt);
            if (nQuote == std::string_view::npos)
            {
                strWhy = "a quoted field that is not closed";
                return false;
            }
            if (nQuote + 1 < line.size() && line[nQuote + 1] == '"')
            {
                nAt = nQuote + 2;
                continue;
            }
            value.eKind = SValue::CsvQuoted;
            value.raw = line.substr(nBegin, nQuote - nBegin);
            nAt = nQuote + 1;
            break;
        }
        if (nAt < line.size() && line[nAt] != ',')
        {
            strWhy = "something follows a quoted field before its comma";
            return false;
        }
    }
    else
    {
        const std::size_t nEnd = std::min(line.find(',', nAt), line.size());
        value.eKind = SValue::CsvBare;
        value.raw = line.substr(nAt, nEnd - nAt);
        if (value.raw.find('"') != std::string_view::npos)
        {
            strWhy = "a quote inside a field that is not quoted";
            return false;
        }
        nAt = nEnd;
    }
    bLast = nAt >= line.size();
    if (!bLast)
    {
        ++nAt; // the comma
    }
    return true;
}
} // namespace

ELineRead CEntryReader::ReadCsvHeader(std::string_view line, std::string& strWhy)
{
    m_bHeaderRead = true;
    std::uint32_t nSeen = 0;
    m_nColumns = 0;
    std::size_t nAt = 0;
    SValue value;
    for (bool bLast = false; !bLast;)
    {
        if (!ScanCsvField(line, nAt, value, bLast, strWhy))
        {
            strWhy = "its first line is not the record's header: " + strWhy;
            return ELineRead::NotRecord;
        }
        const EField field = FieldNamed(value.raw, m_nColumns);
        if (field == FieldCount)
        {
            strWhy = "its first line is not the record's header: \"" +
                     EscapeUnprintable(value.raw.substr(0, 40)) +
                     "\" is no column of the record (give a record this tool wrote)";
            return ELineRead::NotRecord;
        }
        if ((nSeen & (1u << field)) != 0 || m_nColumns >= m_columns.size())
        {
            strWhy = "its header names the column " + std::string(kNames[field]) + " twice";
            return ELineRead::NotRecord;
        }
        nSeen |= 1u << field;
        m_columns[m_nColumns++] = field;
    }
    if ((nSeen & kRequired) != kRequired)
    {
        strWhy = "its header lacks the columns start, end, result or passed that every entry has";
        return ELineRead::NotRecord;
    }
    return ELineRead::NoEntry;
}

ELineRead CEntryReader::ReadCsv(std::string_view line, SUnitEntry& entry, std::string& strWhy)
{
    if (!m_bHeaderRead)
    {
        return ReadCsvHeader(line, strWhy);
    }
    std::size_t nAt = 0;
    std::size_t nColumn = 0;
    std::uint32_t nSeen = 0;
    SValue value;
    for (bool bLast = false; !bLast; ++nColumn)
    {
        if (!ScanCsvField(line, nAt, value, bLast, strWhy))
        {
            strWhy = "column " + std::to_string(nColumn + 1) + ": " + strWhy;
            return ELineRead::Malformed;
        }
        if (nColumn >= m_nColumns)
        {
            strWhy = "more columns than the header's " + std::to_string(m_nColumns);
            return ELineRead::Malformed;
        }
        const EField field = m_columns[nColumn];
        nSeen |= 1u << field;
        if (!Set(field, value, entry, strWhy))
        {
            strWhy = std::string(kNames[field]) + ": " + strWhy;
            return ELineRead::Malformed;
        }
    }
    if (nColumn != m_nColumns)
    {
        strWhy = std::to_string(nColumn) + " columns, where the header has " +
                 std::to_string(m_nColumns) + " (a row cut short?)";
        return ELineRead::Malformed;
    }
    return Finish(nSeen, entry, strWhy) ? ELineRead::Entry : ELineRead::Malformed;
}

bool CEntryReader::Set(EField field, const SValue& value, SUnitEntry& entry, std::string& strWhy)
{
    const auto text = [&](std::string& out) { return value.Text(out, strWhy); };
    const auto time = [&](std::chrono::system_clock::time_point& at) {
        if (!value.Text(m_strScratch, strWhy))
        {
            return false;
        }
        const auto parsed = ParseEntryTime(m_strScratch);
        if (!parsed)
        {
            strWhy = "a time as the record writes it is expected (2026-12-17T10:31:05.123Z)";
            return false;
        }
        at = *parsed;
        return true;
    };
    switch (field)
    {
    case Schema:
        if (!Integer(value, m_strScratch, m_nSchema, strWhy))
        {
            return false;
        }
        if (m_nSchema < 1 || m_nSchema > kNewestSchema)
        {
            strWhy = m_nSchema > kNewestSchema
                         ? "schema " + std::to_string(m_nSchema) +
                               " is newer than this tool reads (up to " +
                               std::to_string(kNewestSchema) + "): read it with a newer tool"
                         : "there is no schema " + std::to_string(m_nSchema);
            return false;
        }
        return true;
    case RecordId:
        if (!text(entry.strRecordId))
        {
            return false;
        }
        if (!entry.strRecordId.empty() && !IsUuid(entry.strRecordId))
        {
            strWhy = "a UUID is expected";
            return false;
        }
        return true;
    case Seq:
        return value.IsNull() || Integer(value, m_strScratch, entry.nSeq, strWhy);
    case Station:
        return text(entry.strStation);
    case Start:
        return time(entry.start);
    case End:
        return time(entry.end);
    case Port:
        return text(entry.strPort);
    case Device:
        return text(entry.strDevice);
    case Unit:
        return Integer(value, m_strScratch, entry.nUnit, strWhy);
    case ReceiverInfo:
        return text(entry.strReceiverInfo);
    case ReceiverPort:
        if (!text(m_strScratch))
        {
            return false;
        }
        if (m_strScratch.size() > 1 ||
            (m_strScratch.size() == 1 && (m_strScratch[0] < 'A' || m_strScratch[0] > 'Z')))
        {
            strWhy = "a receiver port's letter is expected";
            return false;
        }
        entry.cReceiverPort = m_strScratch.empty() ? '\0' : m_strScratch[0];
        return true;
    case ReceiverRate:
        if (value.IsNull())
        {
            return true;
        }
        if (!Integer(value, m_strScratch, entry.nReceiverRate, strWhy))
        {
            return false;
        }
        if (entry.nReceiverRate < 0)
        {
            strWhy = "a rate is not below 0";
            return false;
        }
        return true;
    case Model:
        return text(entry.strModel);
    case VersionBefore:
        return text(entry.strVersionBefore);
    case VersionAfter:
        return text(entry.strVersionAfter);
    case Result:
        return Integer(value, m_strScratch, entry.nResult, strWhy);
    case ResultText:
        return text(entry.strResult);
    case Passed:
        if (value.IsJson())
        {
            entry.bPassed = value.eKind == SValue::JsonTrue;
            if (value.eKind != SValue::JsonTrue && value.eKind != SValue::JsonFalse)
            {
                strWhy = "true or false is expected";
                return false;
            }
            return true;
        }
        if (!text(m_strScratch))
        {
            return false;
        }
        entry.bPassed = m_strScratch == "yes";
        if (m_strScratch != "yes" && m_strScratch != "no")
        {
            strWhy = "yes or no is expected";
            return false;
        }
        return true;
    case BytesSent:
        return Integer(value, m_strScratch, entry.nBytesSent, strWhy);
    case Duration: {
        std::string_view number;
        if (!value.NumberText(m_strScratch, number, strWhy))
        {
            return false;
        }
        double dSeconds = 0;
        const auto [pEnd, error] =
            std::from_chars(number.data(), number.data() + number.size(), dSeconds);
        if (number.empty() || error != std::errc() || pEnd != number.data() + number.size() ||
            !std::isfinite(dSeconds) || dSeconds < 0 || dSeconds > kLongestDuration)
        {
            strWhy = "seconds from 0 are expected";
            return false;
        }
        entry.dDurationSeconds = dSeconds;
        return true;
    }
    case ImageSha256:
        // Written as it stands, unquoted in CSV: only the digest's hex digits are taken.
        if (!text(entry.strImageSha256))
        {
            return false;
        }
        if (entry.strImageSha256.size() > 64 ||
            !std::all_of(entry.strImageSha256.begin(), entry.strImageSha256.end(),
                         [](char ch) { return HexDigit(ch) >= 0; }))
        {
            strWhy = "a SHA-256 digest in hex is expected";
            return false;
        }
        return true;
    case ToolVersion:
        return text(entry.strToolVersion);
    case UsbPath:
        return text(entry.strUsbPath);
    case AdapterSerial:
        return text(entry.strAdapterSerial);
    case DeviceReply:
        return text(entry.strDeviceReply);
    case Operator:
        return text(entry.strOperator);
    case WorkOrder:
        return text(entry.strWorkOrder);
    case FieldCount:
        break;
    }
    return true;
}

bool CEntryReader::Finish(std::uint32_t nSeen, SUnitEntry& entry, std::string& strWhy)
{
    if ((nSeen & kRequired) != kRequired)
    {
        strWhy = "it lacks ";
        bool bFirst = true;
        for (const EField field : {Start, End, Result, Passed})
        {
            if ((nSeen & (1u << field)) == 0)
            {
                strWhy += (bFirst ? "" : ", ") + Quoted(kNames[field]);
                bFirst = false;
            }
        }
        strWhy += ", which every entry has";
        return false;
    }
    // An end before the start is kept as it came: a clock set back while the unit was loaded.
    (void)entry;
    return true;
}
