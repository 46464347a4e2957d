#pragma once

#include <cstddef>
#include <cstdint>

// The fuzz entry points. libFuzzer drives each through its own program; the normal build replays
// the seed corpus through the very same functions. Each returns 0 and aborts the process when an
// invariant of the code under test breaks.
int FuzzDispatcher(const std::uint8_t* pData, std::size_t nSize);
int FuzzCommandProcessor(const std::uint8_t* pData, std::size_t nSize);
int FuzzCommandLine(const std::uint8_t* pData, std::size_t nSize);
int FuzzRecordReader(const std::uint8_t* pData, std::size_t nSize);

// Stops the run with a message when a checked property does not hold.
void FuzzCheck(bool bHolds, const char* pszWhat);
