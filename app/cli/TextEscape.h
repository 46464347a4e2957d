#pragma once

#include <string>
#include <string_view>

// Text that came from the device (its version reply) must not drive the terminal: control bytes
// and bytes above 0x7E are shown as \xNN.
std::string EscapeForTerminal(std::string_view text);

// A JSON string literal, quotes included. Bytes above 0x7F are written as \u00NN (their Latin-1
// reading), so the output is valid JSON whatever the device sent.
std::string JsonString(std::string_view text);
