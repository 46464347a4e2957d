/*
 * Builds Intel HEX text in memory: HexRecord writes one record as a line, ImageByte gives the data
 * byte for an address, and MakeHexImage joins them into a whole image. Since ImageByte depends on
 * the address alone, a test can work out the expected contents without reading the image.
 */
#include "HexImage.h"

std::string HexRecord(std::uint8_t nType, std::uint16_t nAddress,
                      const std::vector<std::uint8_t>& data)
{
    // The count field is one byte, so data may hold at most 255 bytes.
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(data.size()),
                                       static_cast<std::uint8_t>(nAddress >> 8),
                                       static_cast<std::uint8_t>(nAddress & 0xFF), nType};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned nSum = 0;
    for (const std::uint8_t b : bytes)
    {
        nSum += b;
    }
    // The checksum makes all bytes of the record add up to 0 modulo 256. For HexRecord(0x00,
    // 0x0010, {1, 2}) the sum is 0x15 and the checksum 0xEB. The outer mask turns 0x100 into 0
    // when the sum's low byte is 0.
    bytes.push_back(static_cast<std::uint8_t>((0x100 - (nSum & 0xFF)) & 0xFF));
    static const char* const kDigits = "0123456789ABCDEF";
    std::string strLine = ":";
    for (const std::uint8_t b : bytes)
    {
        strLine.push_back(kDigits[b >> 4]);
        strLine.push_back(kDigits[b & 0xF]);
    }
    return strLine + "\r\n";
}

std::uint8_t ImageByte(std::uint32_t nAddress)
{
    return static_cast<std::uint8_t>((nAddress * 7 + (nAddress >> 8)) & 0xFF);
}

std::string MakeHexImage(std::size_t nRecords, std::uint32_t nBase)
{
    std::string strImage;
    std::uint32_t nUpper = 0;
    for (std::size_t i = 0; i < nRecords; ++i)
    {
        const std::uint32_t nAddress = nBase + static_cast<std::uint32_t>(i * 16);
        // The test for i == 0 writes the first address record even when the upper half is 0, as it
        // is for the default base.
        if (i == 0 || (nAddress >> 16) != nUpper)
        {
            nUpper = nAddress >> 16;
            strImage += HexRecord(
                0x04, 0,
                {static_cast<std::uint8_t>(nUpper >> 8), static_cast<std::uint8_t>(nUpper & 0xFF)});
        }
        std::vector<std::uint8_t> data;
        for (std::uint32_t k = 0; k < 16; ++k)
        {
            data.push_back(ImageByte(nAddress + k));
        }
        strImage += HexRecord(0x00, static_cast<std::uint16_t>(nAddress & 0xFFFF), data);
    }
    return strImage + HexRecord(0x01, 0, {});
}
