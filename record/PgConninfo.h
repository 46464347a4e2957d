#pragma once

#include <string>

// The texts of a PostgreSQL connection as --log gives it: libpq's URI form
// ("postgresql://bench@db.example/factory?sslmode=verify-full") or its key-value form
// ("host=db.example dbname=factory sslmode=verify-full"). Text only, no library: the command
// line checks them on every platform.

// Whether the text names a PostgreSQL server: a postgresql:// or postgres:// URI (any case), or
// key-value pairs with a host= or dbname= key.
bool IsPgConninfo(const std::string& strTarget);

// Whether the text carries a password: in the URI's user part (user:secret@host), in its
// password= parameter, or as a password key.
bool HasPgPassword(const std::string& strTarget);

// The text as it may be shown: any password in it replaced by "*****".
std::string MaskPgPassword(const std::string& strTarget);

// Why a connection text with a password is refused, and the ways libpq takes one instead.
std::string PgPasswordRefusal(const std::string& strTarget);
