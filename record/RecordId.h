#pragma once

#include <cstdint>
#include <random>
#include <string>

// What a record gives an entry to identify it on its own, whatever keeps it.

// A seed for the generator of record ids: the system's random device, the clock when it has none.
std::uint64_t RecordIdSeed();
// A version 4 UUID: 122 random bits, the version (4) and the variant (binary 10).
std::string MakeRecordId(std::mt19937_64& random);
