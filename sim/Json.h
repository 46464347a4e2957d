#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tsim
{

// A JSON string literal (quotes included) holding the bytes of strBytes: '"' and '\' escaped by
// a backslash, every byte below 0x20 and from 0x7F up written as \u00XX, so that arbitrary bytes
// (garbage from a line at the wrong speed) always give valid JSON.
std::string JsonString(std::string_view strBytes);

// Builds one JSON document; the caller keeps the nesting right, the writer the commas.
//
// Threading: one thread at a time.
class CJsonWriter
{
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view strKey);
    void String(std::string_view strValue);
    void Number(std::uint64_t nValue);
    void Number(double dValue);
    void Bool(bool bValue);
    void Null();

    const std::string& Text() const { return m_strText; }

private:
    void BeforeValue();

    std::string m_strText;
    bool m_bNeedComma = false;
};

} // namespace tsim
