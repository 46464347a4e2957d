#include "FuzzTargets.h"

#include "EntryReader.h"
#include "EntryText.h"

#include <string>
#include <string_view>

namespace
{
// The entry's line in the writer's form, as the reader of that form takes it back.
std::string Rewritten(ERecordFormat format, const SUnitEntry& entry)
{
    return format == ERecordFormat::Csv ? EntryCsvRow(entry) : EntryJsonLine(entry);
}

// What a line read becomes when it is written again and read once more: the same entry, so the
// same text. What the writer gives, its reader takes, whatever came in first.
void CheckRoundTrip(ERecordFormat format, const SUnitEntry& entry)
{
    const std::string strOnce = Rewritten(format, entry);
    CEntryReader reader(format);
    SUnitEntry again;
    std::string strWhy;
    if (format == ERecordFormat::Csv)
    {
        FuzzCheck(reader.Read(EntryCsvHeader(), again, strWhy) == ELineRead::NoEntry,
                  "the writer's own header is read");
    }
    FuzzCheck(reader.Read(strOnce, again, strWhy) == ELineRead::Entry,
              "a line the writer wrote is read back");
    FuzzCheck(reader.GetSchema() == kRecordSchema, "the writer's line has the writer's schema");
    FuzzCheck(Rewritten(format, again) == strOnce, "an entry read back is written the same");
    FuzzCheck(again.strReceiverInfo == entry.strReceiverInfo &&
                  again.strDeviceReply == entry.strDeviceReply &&
                  again.strStation == entry.strStation && again.strModel == entry.strModel,
              "the texts come back byte for byte");
}
} // namespace

// The reader behind --import: the first byte picks the form (even: JSON lines, odd: CSV, whose
// first line is the header), the rest is the file, cut at its line ends as the file source does.
int FuzzRecordReader(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
    {
        return 0;
    }
    const ERecordFormat format =
        (pData[0] & 1) != 0 ? ERecordFormat::Csv : ERecordFormat::JsonLines;
    const std::string_view file(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    CEntryReader reader(format);
    SUnitEntry entry;
    std::string strWhy;
    bool bFirst = true;
    for (std::size_t nBegin = 0; nBegin <= file.size();)
    {
        const std::size_t nEnd = std::min(file.find('\n', nBegin), file.size());
        const ELineRead read = reader.Read(file.substr(nBegin, nEnd - nBegin), entry, strWhy);
        switch (read)
        {
        case ELineRead::Entry:
            FuzzCheck(reader.GetSchema() >= 1 && reader.GetSchema() <= 3, "a known schema");
            CheckRoundTrip(ERecordFormat::JsonLines, entry);
            CheckRoundTrip(ERecordFormat::Csv, entry);
            break;
        case ELineRead::Malformed:
            FuzzCheck(!strWhy.empty(), "a refused line says why");
            break;
        case ELineRead::NotRecord:
            FuzzCheck(format == ERecordFormat::Csv && bFirst,
                      "only a CSV file's first line can make it no record");
            return 0; // the file source stops there
        case ELineRead::NoEntry:
            break;
        }
        bFirst = false;
        nBegin = nEnd + 1;
    }
    return 0;
}
