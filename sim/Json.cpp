/*
 * Builds JSON text by appending to one string, with a single flag deciding where commas go. Each
 * value, key or opening bracket passes through BeforeValue, which writes a comma if an element
 * came before at this level. Opening brackets and keys clear the flag, and closing brackets set
 * it, so no stack of levels is needed.
 */
#include "Json.h"

#include <cstdio>

namespace tsim
{

std::string JsonString(std::string_view strBytes)
{
    static const char* const kHex = "0123456789abcdef";
    std::string strOut = "\"";
    strOut.reserve(strBytes.size() + 2);
    for (const char c : strBytes)
    {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\')
        {
            strOut.push_back('\\');
            strOut.push_back(c);
        }
        else if (b < 0x20 || b >= 0x7F)
        {
            strOut.append("\\u00");
            strOut.push_back(kHex[b >> 4]);
            strOut.push_back(kHex[b & 0xF]);
        }
        else
        {
            strOut.push_back(c);
        }
    }
    strOut.push_back('"');
    return strOut;
}

void CJsonWriter::BeforeValue()
{
    if (m_bNeedComma)
    {
        m_strText.push_back(',');
    }
    m_bNeedComma = true;
}

void CJsonWriter::BeginObject()
{
    BeforeValue();
    m_strText.push_back('{');
    m_bNeedComma = false;
}

void CJsonWriter::EndObject()
{
    m_strText.push_back('}');
    // The closed object is now an element of its parent, so whatever follows it there needs a
    // comma.
    m_bNeedComma = true;
}

void CJsonWriter::BeginArray()
{
    BeforeValue();
    m_strText.push_back('[');
    m_bNeedComma = false;
}

void CJsonWriter::EndArray()
{
    m_strText.push_back(']');
    m_bNeedComma = true;
}

void CJsonWriter::Key(std::string_view strKey)
{
    BeforeValue();
    m_strText.append(JsonString(strKey));
    m_strText.push_back(':');
    // The value after the colon must not get a comma; its own BeforeValue sets the flag again for
    // the next key.
    m_bNeedComma = false;
}

void CJsonWriter::String(std::string_view strValue)
{
    BeforeValue();
    m_strText.append(JsonString(strValue));
}

void CJsonWriter::Number(std::uint64_t nValue)
{
    BeforeValue();
    m_strText.append(std::to_string(nValue));
}

void CJsonWriter::Number(double dValue)
{
    BeforeValue();
    char text[32];
    // Six significant digits are kept: 1234567.0 is written as 1.23457e+06.
    std::snprintf(text, sizeof text, "%.6g", dValue);
    m_strText.append(text);
}

void CJsonWriter::Bool(bool bValue)
{
    BeforeValue();
    m_strText.append(bValue ? "true" : "false");
}

void CJsonWriter::Null()
{
    BeforeValue();
    m_strText.append("null");
}

} // namespace tsim
