#pragma once

#include "PgConnection.h"
#include "RecordSource.h"

#include <string>

// The shared server's record read back (tarvold-cli --records postgresql://...): the entries of
// every bench, read a page at a time in the order they ended, so that a large record never has
// to fit in memory at once. The filter is applied by the server, with bound values. A server
// whose record is of a newer form than this tool's is refused; one without a record of this tool
// says so.
//
// Threading: one thread at a time.
class CPgSource : public cRecordSource
{
public:
    // The rows of one page: small enough for memory, large enough that round trips do not count.
    static constexpr unsigned kPageRows = 5000;

    explicit CPgSource(std::string strConninfo, SPgDeadlines deadlines = {},
                       unsigned nPageRows = kPageRows);

    // Connects and checks the record's form. False with strError (the server masked, what is
    // wrong, what to do).
    bool Open(std::string& strError);
    bool ForEach(const SRecordFilter& filter, const std::function<void(const SUnitEntry&)>& fnEntry,
                 std::string& strError) override;
    std::string GetName() const override { return m_connection.GetName(); }

private:
    CPgConnection m_connection;
    const unsigned m_nPageRows;
};
