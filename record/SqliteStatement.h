#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement of the SQLite record, finalised with it. Every value goes in bound to
// its parameter (numbered from 1), never as text of the statement.
//
// Threading: the thread that holds the connection.
class CSqliteStatement
{
public:
    // Prepares strSql; IsReady says whether it could be, GetError why not.
    CSqliteStatement(sqlite3* pDb, std::string_view strSql);
    ~CSqliteStatement();
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    bool IsReady() const { return m_pStatement != nullptr; }

    void Bind(int nIndex, std::string_view text);
    // Null for an empty text: a field that is not known.
    void BindOrNull(int nIndex, std::string_view text);
    void Bind(int nIndex, std::int64_t nValue);
    void Bind(int nIndex, double dValue);
    void BindNull(int nIndex);

    // One step: true while it gives a row. False at its end or on a fault (Failed says which).
    bool Step();
    bool Failed() const { return m_nLast != kDone && m_nLast != kRow; }
    // Steps it through to its end; false on a fault.
    bool Run();
    // Ready to run again with new values.
    void Reset();

    // The current row's columns, from 0; "" and 0 for null.
    std::string Text(int nColumn) const;
    std::string_view TextView(int nColumn) const;
    std::int64_t Integer(int nColumn) const;
    double Real(int nColumn) const;
    bool IsNull(int nColumn) const;

    // The connection's words for the last fault ("database is locked", "disk is full").
    std::string GetError() const;
    // SQLite's own result code of the last step (SQLITE_FULL, SQLITE_BUSY, ...).
    int GetCode() const { return m_nLast; }

private:
    static constexpr int kRow = 100;  // SQLITE_ROW
    static constexpr int kDone = 101; // SQLITE_DONE

    sqlite3* m_pDb;
    sqlite3_stmt* m_pStatement = nullptr;
    int m_nLast = kDone;
};
