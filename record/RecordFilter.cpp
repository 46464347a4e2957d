#include "RecordFilter.h"

#include <algorithm>
#include <cctype>

bool IsSelected(const SRecordFilter& filter, const SUnitEntry& entry)
{
    if ((filter.since && entry.end < *filter.since) || (filter.until && entry.end >= *filter.until))
    {
        return false;
    }
    if (!filter.strStation.empty() && entry.strStation != filter.strStation)
    {
        return false;
    }
    return filter.strPort.empty() ||
           std::equal(filter.strPort.begin(), filter.strPort.end(), entry.strPort.begin(),
                      entry.strPort.end(), [](unsigned char a, unsigned char b) {
                          return std::toupper(a) == std::toupper(b);
                      });
}
