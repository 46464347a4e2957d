#pragma once

#include <string>
#include <string_view>

namespace tsim
{

// Printable form of bytes for log lines and messages: control and high bytes as \xNN, CR and LF
// as \r \n, a backslash doubled.
std::string Printable(std::string_view strBytes);

} // namespace tsim
