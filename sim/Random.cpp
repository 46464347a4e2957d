#include "Random.h"

namespace tsim
{

std::uint64_t CRandom::Next()
{
    m_nState += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = m_nState;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t CRandom::Below(std::uint64_t nBound)
{
    // The modulo bias is far below anything a test could notice for the small bounds used here.
    return nBound == 0 ? 0 : Next() % nBound;
}

double CRandom::Unit()
{
    return double(Next() >> 11) * (1.0 / 9007199254740992.0);
}

std::string CRandom::Bytes(std::size_t nLength)
{
    std::string strOut;
    strOut.reserve(nLength);
    for (std::size_t i = 0; i < nLength; ++i)
    {
        strOut.push_back(char(Next() & 0xFF));
    }
    return strOut;
}

} // namespace tsim
