#pragma once

#include "PgConnection.h"
#include "UnitEntry.h"

#include <string>
#include <vector>

// The shared server's record: the table units, with the same columns as a bench's database,
// record_id its key, and the table tarvold_schema that holds the version of their form. Both
// are made on first use; a server whose record is of a newer form is refused and left as it is.
// An entry is inserted once: one that the server has already (a forwarder that stopped between
// its insert and its mark, two forwarders of one spool) is left as it is.
//
// Threading: that of its connection.
class CPgUnitTable
{
public:
    // The version of the server's form that this tool writes.
    static constexpr int kSchemaVersion = 1;

    explicit CPgUnitTable(CPgConnection& connection)
        : m_connection(connection)
    {
    }

    // Connects, makes the tables when the server has none, and checks the form's version.
    bool Open(std::string& strError);
    // Inserts the entries in one transaction. nNew: those that the server did not have yet.
    bool Insert(const std::vector<SUnitEntry>& entries, unsigned& nNew, std::string& strError);

    // The table's statement that makes it, for the README's readers and for the tests.
    static const char* CreateSql();

private:
    // Ends the transaction without a change; false, for the caller to return.
    bool Rollback();

    CPgConnection& m_connection;
};
