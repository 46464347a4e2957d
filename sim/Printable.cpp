/*
 * Copies printable ASCII unchanged and escapes everything else in one pass, so byte 0xE9 becomes
 * \xE9. Doubling the backslash keeps the two typed characters \r distinct from a real carriage
 * return, which is written as \r.
 */
#include "Printable.h"

#include <cstdio>

namespace tsim
{

std::string Printable(std::string_view strBytes)
{
    std::string strOut;
    for (const char c : strBytes)
    {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r')
        {
            strOut.append("\\r");
        }
        else if (b == '\n')
        {
            strOut.append("\\n");
        }
        else if (b == '\\')
        {
            strOut.append("\\\\");
        }
        else if (b < 0x20 || b >= 0x7F)
        {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", unsigned(b));
            strOut.append(text);
        }
        else
        {
            strOut.push_back(c);
        }
    }
    return strOut;
}

} // namespace tsim
