/*
 * Reads a JSON text by recursive descent into a tree of SJsonValue and looks values up in it.
 * ParseJson runs one CReader over the text. Document reads one value and requires that only white
 * space follows, while Value picks a method by the first character, and Array and Object call back
 * into Value. These methods share the cursor m_nAt and pass failure up as false, with the first
 * error text kept in m_strError. The index operators return a shared null value for what is
 * absent, so lookups can be chained without checks.
 */
#include "JsonCheck.h"

#include <cstdlib>

namespace
{

// Stands in for an absent key or index. It has no members or items itself, so a chain such as
// value["a"]["b"] ends here again when "a" is missing. A caller can't tell it from a null that was
// in the text.
const SJsonValue kMissing{};

// Reads one text, once: the cursor is not rewound. The text is held by reference and must outlive
// the reader.
class CReader
{
public:
    explicit CReader(const std::string& strText)
        : m_strText(strText)
    {
    }

    bool Document(SJsonValue& value)
    {
        SkipSpace();
        if (!Value(value, 0))
        {
            return false;
        }
        SkipSpace();
        // Text left over is an error. For "1 2" the value ends at offset 1, the space is skipped,
        // and the failure is reported at offset 2.
        return m_nAt == m_strText.size() || Fail("text after the value");
    }

    std::string m_strError;

private:
    // Returns false so that callers can report and leave in one statement. The offset is where the
    // cursor stands, which is just past the offending character when that was already taken: the
    // bad escape in "a\x", quotes included, is reported at offset 4.
    bool Fail(const std::string& strWhat)
    {
        // Keeps the first message, so a later call can't replace the original cause.
        if (m_strError.empty())
        {
            m_strError = strWhat + " at offset " + std::to_string(m_nAt);
        }
        return false;
    }

    void SkipSpace()
    {
        while (m_nAt < m_strText.size() && (m_strText[m_nAt] == ' ' || m_strText[m_nAt] == '\n' ||
                                            m_strText[m_nAt] == '\r' || m_strText[m_nAt] == '\t'))
        {
            ++m_nAt;
        }
    }

    // Checks the word's own letters only. In "truex" the literal is accepted and the caller then
    // stumbles over the x.
    bool Literal(const char* pWord)
    {
        const std::string strWord = pWord;
        if (m_strText.compare(m_nAt, strWord.size(), strWord) != 0)
        {
            return Fail("bad literal");
        }
        m_nAt += strWord.size();
        return true;
    }

    bool Value(SJsonValue& value, int nDepth)
    {
        // The outermost value has depth 0, so 65 nested levels pass and the 66th is refused. This
        // bounds the recursion, and with it the stack that a hostile or broken text could use.
        if (nDepth > 64)
        {
            return Fail("nested too deep");
        }
        if (m_nAt >= m_strText.size())
        {
            return Fail("missing value");
        }
        const char c = m_strText[m_nAt];
        if (c == '{')
        {
            return Object(value, nDepth);
        }
        if (c == '[')
        {
            return Array(value, nDepth);
        }
        if (c == '"')
        {
            value.eType = SJsonValue::EType::String;
            return String(value.strValue);
        }
        if (c == 't' || c == 'f')
        {
            value.eType = SJsonValue::EType::Bool;
            value.bValue = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n')
        {
            value.eType = SJsonValue::EType::Null;
            return Literal("null");
        }
        // Whatever starts no other kind of value ends up here, so a stray letter or a ']' after a
        // comma is reported as "bad number".
        return Number(value);
    }

    // Takes a run of digits, and returns false when there was not even one.
    bool Digits()
    {
        const std::size_t nStart = m_nAt;
        while (m_nAt < m_strText.size() && m_strText[m_nAt] >= '0' && m_strText[m_nAt] <= '9')
        {
            ++m_nAt;
        }
        return m_nAt > nStart;
    }

    bool Number(SJsonValue& value)
    {
        const std::size_t nStart = m_nAt;
        if (m_strText[m_nAt] == '-')
        {
            ++m_nAt;
        }
        // A leading 0 stands alone. In "01" the number ends after the 0, and the caller then fails
        // on the 1.
        if (m_nAt < m_strText.size() && m_strText[m_nAt] == '0')
        {
            ++m_nAt;
        }
        else if (!Digits())
        {
            return Fail("bad number");
        }
        if (m_nAt < m_strText.size() && m_strText[m_nAt] == '.')
        {
            ++m_nAt;
            if (!Digits())
            {
                return Fail("bad fraction");
            }
        }
        if (m_nAt < m_strText.size() && (m_strText[m_nAt] == 'e' || m_strText[m_nAt] == 'E'))
        {
            ++m_nAt;
            if (m_nAt < m_strText.size() && (m_strText[m_nAt] == '+' || m_strText[m_nAt] == '-'))
            {
                ++m_nAt;
            }
            if (!Digits())
            {
                return Fail("bad exponent");
            }
        }
        value.eType = SJsonValue::EType::Number;
        // The grammar has been checked by now, and strtod sees just the accepted slice. Given the
        // rest of the text it could read further than JSON allows, as with 0x10, where the slice
        // is only "0". Whole numbers are exact up to 2^53.
        value.dValue = std::strtod(m_strText.substr(nStart, m_nAt - nStart).c_str(), nullptr);
        return true;
    }

    // Appends the decoded bytes to strOut without clearing it, so callers pass an empty string.
    // The cursor starts on the opening quote and ends after the closing one.
    bool String(std::string& strOut)
    {
        ++m_nAt; // opening quote
        while (true)
        {
            if (m_nAt >= m_strText.size())
            {
                return Fail("unterminated string");
            }
            // The cast makes the range checks below work where plain char is signed. Otherwise
            // bytes from 0x80 up would be negative and fall under the control byte test.
            const auto c = static_cast<unsigned char>(m_strText[m_nAt++]);
            if (c == '"')
            {
                return true;
            }
            if (c < 0x20)
            {
                return Fail("raw control byte in a string");
            }
            if (c >= 0x80)
            {
                // The report escapes every byte from 0x7F up, so any raw one is a fault here
                // (it could also be invalid UTF-8).
                return Fail("raw byte above 0x7F in a string");
            }
            if (c != '\\')
            {
                strOut.push_back(char(c));
                continue;
            }
            if (m_nAt >= m_strText.size())
            {
                return Fail("unterminated escape");
            }
            const char e = m_strText[m_nAt++];
            switch (e)
            {
            case '"':
            case '\\':
            case '/':
                strOut.push_back(e);
                break;
            case 'b':
                strOut.push_back('\b');
                break;
            case 'f':
                strOut.push_back('\f');
                break;
            case 'n':
                strOut.push_back('\n');
                break;
            case 'r':
                strOut.push_back('\r');
                break;
            case 't':
                strOut.push_back('\t');
                break;
            case 'u': {
                // All four digits must be present before the loop, which reads them without a
                // bounds check of its own.
                if (m_nAt + 4 > m_strText.size())
                {
                    return Fail("short \\u escape");
                }
                unsigned nCode = 0;
                for (int i = 0; i < 4; ++i)
                {
                    const char h = m_strText[m_nAt++];
                    // Each digit shifts the earlier ones up by four bits. For 00e9 the code goes
                    // 0, 0, 0x0E, 0xE9, which becomes the single byte 0xE9.
                    nCode <<= 4;
                    if (h >= '0' && h <= '9')
                    {
                        nCode |= unsigned(h - '0');
                    }
                    else if (h >= 'a' && h <= 'f')
                    {
                        nCode |= unsigned(h - 'a' + 10);
                    }
                    else if (h >= 'A' && h <= 'F')
                    {
                        nCode |= unsigned(h - 'A' + 10);
                    }
                    else
                    {
                        return Fail("bad \\u escape");
                    }
                }
                // A code becomes one byte, so a larger one would be cut off by the cast. This
                // refuses the halves of surrogate pairs too.
                if (nCode >= 0x100)
                {
                    return Fail("unexpected code point above 0xFF");
                }
                strOut.push_back(char(nCode));
                break;
            }
            default:
                return Fail("bad escape");
            }
        }
    }

    bool Array(SJsonValue& value, int nDepth)
    {
        value.eType = SJsonValue::EType::Array;
        ++m_nAt;
        SkipSpace();
        // The empty array is settled here, so that the loop can insist on a value each time.
        // "[1,]" therefore fails at the bracket.
        if (m_nAt < m_strText.size() && m_strText[m_nAt] == ']')
        {
            ++m_nAt;
            return true;
        }
        while (true)
        {
            SkipSpace();
            // A fresh item for each round, since the readers append to what they are given.
            SJsonValue item;
            if (!Value(item, nDepth + 1))
            {
                return false;
            }
            value.items.push_back(std::move(item));
            SkipSpace();
            if (m_nAt < m_strText.size() && m_strText[m_nAt] == ',')
            {
                ++m_nAt;
                continue;
            }
            if (m_nAt < m_strText.size() && m_strText[m_nAt] == ']')
            {
                ++m_nAt;
                return true;
            }
            return Fail("expected ',' or ']'");
        }
    }

    // Works like Array, with a key and a colon before each value. After a comma a key must follow,
    // so {"a":1,} fails with "expected a key" at offset 7.
    bool Object(SJsonValue& value, int nDepth)
    {
        value.eType = SJsonValue::EType::Object;
        ++m_nAt;
        SkipSpace();
        if (m_nAt < m_strText.size() && m_strText[m_nAt] == '}')
        {
            ++m_nAt;
            return true;
        }
        while (true)
        {
            SkipSpace();
            if (m_nAt >= m_strText.size() || m_strText[m_nAt] != '"')
            {
                return Fail("expected a key");
            }
            std::string strKey;
            if (!String(strKey))
            {
                return false;
            }
            if (value.members.count(strKey) != 0)
            {
                return Fail("duplicate key " + strKey);
            }
            SkipSpace();
            if (m_nAt >= m_strText.size() || m_strText[m_nAt] != ':')
            {
                return Fail("expected ':'");
            }
            ++m_nAt;
            SkipSpace();
            SJsonValue member;
            if (!Value(member, nDepth + 1))
            {
                return false;
            }
            value.members.emplace(strKey, std::move(member));
            SkipSpace();
            if (m_nAt < m_strText.size() && m_strText[m_nAt] == ',')
            {
                ++m_nAt;
                continue;
            }
            if (m_nAt < m_strText.size() && m_strText[m_nAt] == '}')
            {
                ++m_nAt;
                return true;
            }
            return Fail("expected ',' or '}'");
        }
    }

    const std::string& m_strText;
    // Never goes beyond the text's size: each step forward follows a check that the characters are
    // there.
    std::size_t m_nAt = 0;
};

} // namespace

const SJsonValue& SJsonValue::operator[](const std::string& strKey) const
{
    // Uses find because the map's own operator[] would insert the missing key, which a const value
    // can't do. The reference points into this value and lives no longer than it does.
    const auto it = members.find(strKey);
    return it == members.end() ? kMissing : it->second;
}

const SJsonValue& SJsonValue::operator[](std::size_t nIndex) const
{
    return nIndex < items.size() ? items[nIndex] : kMissing;
}

std::optional<SJsonValue> ParseJson(const std::string& strText, std::string& strError)
{
    CReader reader(strText);
    SJsonValue value;
    if (!reader.Document(value))
    {
        // strError is written on failure only, so after a success it still holds what the caller
        // had in it. The partly filled value is dropped.
        strError = reader.m_strError;
        return std::nullopt;
    }
    return value;
}
