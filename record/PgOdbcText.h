#pragma once

#include "PgSettings.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// The texts that the ODBC route to the shared PostgreSQL server hands its driver (the
// PostgreSQL ODBC driver that a Windows bench installs). Text only, so that they are tested on
// every platform.
//
// Threading: pure functions; any thread.

// The connection string for the driver named strDriver: the host(s), port(s), database and user
// in the driver's own keys, sslmode as its SSLMode, and every other setting (certificates,
// service, passfile, keepalives, ...) handed on to the driver's PostgreSQL client as its pqopt.
// When the settings give none, the client's connect_timeout is the connect deadline and a
// connection whose peer vanished is given up after the statement deadline (tcp_user_timeout;
// keepalives where the system has no such time-out), so that no call waits on a dead network.
// The settings must hold no password (the caller refuses those first).
std::string OdbcConnectionString(const CPgSettings& settings, const std::string& strDriver,
                                 std::chrono::milliseconds connectDeadline,
                                 std::chrono::milliseconds statementDeadline);

// A statement in PostgreSQL's form ($1, $2, ... for its values) in ODBC's (one ? per place):
// order takes, for each ?, the number of the value it stands for (from 1), so that a value used
// twice is bound twice. Text in '..', identifiers in "..", and comments are left as they are.
// False with strError for a $0.
bool OdbcStatementText(const std::string& strSql, std::string& strOdbc,
                       std::vector<std::size_t>& order, std::string& strError);
