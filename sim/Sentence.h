#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tsim
{

// The "$"-sentence form that the receiver and the device speak: "$" body "*" two upper-case hex
// digits of the NMEA 0183 checksum (XOR of the bytes between "$" and "*"), then CR LF.

std::uint8_t NmeaChecksum(std::string_view strBody);

// "$" + strBody + "*hh\r\n". nChecksumXor is folded into the digits; a non-zero value gives a
// sentence whose checksum is wrong (the corruption fault).
std::string MakeSentence(std::string_view strBody, std::uint8_t nChecksumXor = 0);

} // namespace tsim
