#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Intel HEX test images, made here for the tests and independently of both the tool and the
// simulator that read them.

// nRecords data records of 16 bytes from nBase (with an extended linear address record first
// and whenever the upper 16 bits of the address change), then the end record; lines end in
// CR LF. Data byte at address a is ImageByte(a). nBase is a multiple of 16, so that no record
// runs across a 64 KB boundary.
std::string MakeHexImage(std::size_t nRecords, std::uint32_t nBase = 0x00008000);

// One record with its checksum and CR LF, e.g. HexRecord(0x00, 0x0010, {1, 2}).
std::string HexRecord(std::uint8_t nType, std::uint16_t nAddress,
                      const std::vector<std::uint8_t>& data);

// The byte MakeHexImage puts at an address. It changes with both the low and the next byte of
// the address, so that a record written to the wrong place or in the wrong order shows.
std::uint8_t ImageByte(std::uint32_t nAddress);
