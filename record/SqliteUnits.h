#pragma once

#include "UnitEntry.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class CSqliteStatement;
struct sqlite3;

// The table `units` of the SQLite record, written once for its writer and its reader: the
// statements that make it and carry it forward, and an entry to and from its row.

// The statements that make the table and its indexes in a new database (no user_version set).
const char* UnitsCreateSql();
// The statements that take a database of schema nFrom one step forward to nFrom + 1; null when
// there is no such step.
const char* UnitsMigrationSql(int nFrom);
// The oldest schema that a database of this tool has had.
inline constexpr int kOldestDatabaseSchema = 2;

// The insert of one entry, its values bound by BindEntry; an entry already there (its record_id)
// is left as it is.
const char* UnitsInsertSql();
void BindEntry(CSqliteStatement& statement, const SUnitEntry& entry);

// The columns that ReadEntry takes, in its order, for a database of schema nSchema (the fields
// it lacks as null).
std::string UnitsSelectColumns(int nSchema);
// The entry of the current row of a statement that selected UnitsSelectColumns.
SUnitEntry ReadEntry(const CSqliteStatement& statement);
// The same into an entry that is kept from row to row.
void ReadEntry(const CSqliteStatement& statement, SUnitEntry& entry);

// A time as FormatUtc writes it ("2026-12-17T10:31:05.123Z"); none when it is not one.
std::optional<std::chrono::system_clock::time_point> ParseUtc(std::string_view text);

// Runs statements of this tool's own text (no values from outside); false with strError, the
// database's words, when one fails.
bool RunSql(sqlite3* pDb, const char* pszSql, std::string& strError);
// The database's schema (PRAGMA user_version), and whether it holds any table at all; false with
// strError when it cannot be read (no database, say).
bool ReadSchema(sqlite3* pDb, int& nSchema, bool& bHasTables, std::string& strError);
