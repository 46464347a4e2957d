#include "TextEscape.h"

#include <cstdio>

namespace
{
std::string Hex2(unsigned char c, const char* format)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(c));
    return buffer;
}
} // namespace

std::string EscapeUnprintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E || c == '\\')
        {
            out += c == '\\' ? std::string("\\\\") : Hex2(c, "\\x%02X");
        }
        else
        {
            out += ch;
        }
    }
    return out;
}

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7F)
            {
                out += Hex2(c, "\\u%04x");
            }
            else
            {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}
