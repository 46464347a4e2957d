#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

// Bytes as text of two lower-case hex digits each: how the wine tests' peer and its client pass
// the line's bytes to each other.
inline std::string ToHex(const std::vector<unsigned char>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
    {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0f];
    }
    return text;
}

// False when the text is not whole pairs of hex digits.
inline bool FromHex(const std::string& text, std::vector<unsigned char>& bytes)
{
    if (text.size() % 2 != 0)
    {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        unsigned int nByte = 0;
        const char* pPair = text.data() + i;
        const auto [pEnd, error] = std::from_chars(pPair, pPair + 2, nByte, 16);
        if (error != std::errc() || pEnd != pPair + 2)
        {
            return false;
        }
        bytes.push_back(static_cast<unsigned char>(nByte));
    }
    return true;
}
