#pragma once

#include <string>
#include <string_view>

// Text that came from the device (its version reply) as plain printable ASCII, so that it can
// neither drive a terminal nor split a CSV row: control bytes and bytes above 0x7E are written as
// \xNN, a backslash as \\.
std::string EscapeUnprintable(std::string_view text);

// A JSON string literal, quotes included. Bytes above 0x7F are written as \u00NN (their Latin-1
// reading), so the output is valid JSON whatever the device sent.
std::string JsonString(std::string_view text);
