#pragma once

#include <cstdint>
#include <string>

namespace tsim
{

// A small seeded generator (splitmix64). The simulator's faults draw from it so that a run with
// the same seed and the same input repeats exactly, on any machine and standard library.
//
// Threading: one object belongs to one thread at a time.
class CRandom
{
public:
    explicit CRandom(std::uint64_t nSeed)
        : m_nState(nSeed)
    {
    }

    std::uint64_t Next();
    // Uniform in [0, nBound); 0 when nBound is 0.
    std::uint64_t Below(std::uint64_t nBound);
    // Uniform in [0, 1).
    double Unit();
    // nLength arbitrary bytes, as a receiver reads a line at the wrong speed.
    std::string Bytes(std::size_t nLength);

private:
    std::uint64_t m_nState;
};

} // namespace tsim
