#pragma once

#include "UnitEntry.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Which entries a reader of the record asks for; an empty field asks for every entry.
struct SRecordFilter
{
    std::optional<std::chrono::system_clock::time_point> since; // entries that ended at or after
    std::optional<std::chrono::system_clock::time_point> until; // entries that ended before
    std::string strStation;                                     // this bench's entries only
    std::string strPort; // this COM name's entries only ("COM7")
};

// A record read back: a file of lines, a bench's database or the shared server.
//
// Threading: one thread at a time.
class cRecordSource
{
public:
    virtual ~cRecordSource() = default;

    // Calls fnEntry with every entry that the filter lets through, in the order kept. False,
    // with strError saying what and where, when the record cannot be read; entries given before
    // the fault stay given.
    virtual bool ForEach(const SRecordFilter& filter,
                         const std::function<void(const SUnitEntry&)>& fnEntry,
                         std::string& strError) = 0;
    // The source as its user named it, to be shown (a server's password masked).
    virtual std::string GetName() const = 0;
};
