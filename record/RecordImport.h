#pragma once

#include "UnitEntry.h"

#include <cstddef>
#include <string>
#include <vector>

// A record that takes in the entries of another as they are (their record_id, seq, station and
// times stay), each once per record_id: importing the same entries again adds nothing.
//
// Threading: one thread at a time.
class cRecordImport
{
public:
    virtual ~cRecordImport() = default;

    // Makes the record ready to take entries (made when it does not exist yet). False, with
    // strError saying what and what to do, when it cannot take any.
    virtual bool Open(std::string& strError) = 0;
    // Keeps, in the order given, every entry whose record_id the record does not hold yet; each
    // entry has one. nAdded counts those kept. False, with strError, when they could not be kept:
    // then none of them is, unless nAdded says otherwise (written, but not known to be durable).
    virtual bool Import(const std::vector<SUnitEntry>& entries, std::size_t& nAdded,
                        std::string& strError) = 0;
    // The record as its user named it, to be shown.
    virtual std::string GetName() const = 0;
};
