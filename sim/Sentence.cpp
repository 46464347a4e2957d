/*
 * Builds a framed sentence by XOR-ing the body bytes into a checksum and appending it as two hex
 * digits.
 */
#include "Sentence.h"

namespace tsim
{

std::uint8_t NmeaChecksum(std::string_view strBody)
{
    std::uint8_t nSum = 0;
    for (const char c : strBody)
    {
        nSum ^= std::uint8_t(c);
    }
    return nSum;
}

std::string MakeSentence(std::string_view strBody, std::uint8_t nChecksumXor)
{
    static const char* const kHex = "0123456789ABCDEF";
    // Body "AB" gives 0x41 ^ 0x42 = 0x03, so the result is "$AB*03" and CR LF.
    const std::uint8_t nSum = NmeaChecksum(strBody) ^ nChecksumXor;
    std::string strOut;
    strOut.reserve(strBody.size() + 6);
    strOut.push_back('$');
    strOut.append(strBody);
    strOut.push_back('*');
    strOut.push_back(kHex[nSum >> 4]);
    strOut.push_back(kHex[nSum & 0xF]);
    strOut.append("\r\n");
    return strOut;
}

} // namespace tsim
