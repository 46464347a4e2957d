#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// How long each call to the server may take. The server ends a statement at its own time-out
// (statement_timeout, set for the session); the client waits that long and a grace more, then
// cancels it and closes the connection, for a server that no longer answers at all.
struct SPgDeadlines
{
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds statement{5000};
    std::chrono::milliseconds grace{1000};
};

// A statement's values, each as text or NULL, bound as parameters: never part of its text.
using TPgParams = std::vector<std::optional<std::string>>;

// The rows a statement gave, each value as text or NULL.
struct SPgRows
{
    std::vector<std::vector<std::optional<std::string>>> rows;
    unsigned long long nAffected = 0; // rows inserted, updated or deleted
};
