#include "SqliteStatement.h"

#include <sqlite3.h>

#include <cstdint>

static_assert(SQLITE_ROW == 100 && SQLITE_DONE == 101);

namespace
{
// SQLITE_TRANSIENT (SQLite copies the value before the call returns), without the C cast of its
// macro, which a build that takes sqlite3.h as its own header would refuse.
const sqlite3_destructor_type kCopied =
    reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));
} // namespace

CSqliteStatement::CSqliteStatement(sqlite3* pDb, std::string_view strSql)
    : m_pDb(pDb)
{
    m_nLast = sqlite3_prepare_v2(pDb, strSql.data(), static_cast<int>(strSql.size()), &m_pStatement,
                                 nullptr);
    if (m_nLast == SQLITE_OK)
    {
        m_nLast = kDone;
    }
    else
    {
        sqlite3_finalize(m_pStatement);
        m_pStatement = nullptr;
    }
}

CSqliteStatement::~CSqliteStatement()
{
    sqlite3_finalize(m_pStatement);
}

void CSqliteStatement::Bind(int nIndex, std::string_view text)
{
    sqlite3_bind_text64(m_pStatement, nIndex, text.data(), text.size(), kCopied, SQLITE_UTF8);
}

void CSqliteStatement::BindOrNull(int nIndex, std::string_view text)
{
    if (text.empty())
    {
        BindNull(nIndex);
    }
    else
    {
        Bind(nIndex, text);
    }
}

void CSqliteStatement::Bind(int nIndex, std::int64_t nValue)
{
    sqlite3_bind_int64(m_pStatement, nIndex, nValue);
}

void CSqliteStatement::Bind(int nIndex, double dValue)
{
    sqlite3_bind_double(m_pStatement, nIndex, dValue);
}

void CSqliteStatement::BindNull(int nIndex)
{
    sqlite3_bind_null(m_pStatement, nIndex);
}

bool CSqliteStatement::Step()
{
    if (m_pStatement == nullptr)
    {
        return false;
    }
    m_nLast = sqlite3_step(m_pStatement);
    return m_nLast == SQLITE_ROW;
}

bool CSqliteStatement::Run()
{
    while (Step())
    {
    }
    return !Failed();
}

void CSqliteStatement::Reset()
{
    sqlite3_reset(m_pStatement);
    sqlite3_clear_bindings(m_pStatement);
    m_nLast = kDone;
}

std::string CSqliteStatement::Text(int nColumn) const
{
    return std::string(TextView(nColumn));
}

std::string_view CSqliteStatement::TextView(int nColumn) const
{
    const auto* pText = sqlite3_column_text(m_pStatement, nColumn);
    if (pText == nullptr)
    {
        return {};
    }
    return {reinterpret_cast<const char*>(pText),
            static_cast<std::size_t>(sqlite3_column_bytes(m_pStatement, nColumn))};
}

std::int64_t CSqliteStatement::Integer(int nColumn) const
{
    return sqlite3_column_int64(m_pStatement, nColumn);
}

double CSqliteStatement::Real(int nColumn) const
{
    return sqlite3_column_double(m_pStatement, nColumn);
}

bool CSqliteStatement::IsNull(int nColumn) const
{
    return sqlite3_column_type(m_pStatement, nColumn) == SQLITE_NULL;
}

std::string CSqliteStatement::GetError() const
{
    return sqlite3_errmsg(m_pDb);
}
