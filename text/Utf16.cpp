/*
 * Converts text between UTF-8, UTF-16 and the platform's wide strings by way of single code
 * points. A decoder walks the input and hands each code point to a callback, and the callback
 * appends it to the output in the target encoding. Damaged input is settled on the decoding side,
 * so the append helpers get only valid code points and check nothing themselves. No state outlives
 * a call.
 */
#include "Utf16.h"

#include <cstdint>

namespace
{
constexpr char32_t kReplacement = 0xFFFD;
// Needed only for 32-bit wide text; the other decoders cannot produce a larger value.
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t nCode)
{
    return nCode >= 0xD800 && nCode <= 0xDFFF;
}

// Calls fnEmit with each code point of the UTF-8 text. A piece that breaks off is replaced as a
// whole, and the byte that broke it is read again as the start of what follows, so one damaged
// byte never swallows a good character after it.
template <typename TEmit>
void DecodeUtf8(std::string_view strText, TEmit fnEmit)
{
    std::size_t i = 0;
    while (i < strText.size())
    {
        // The lead byte is consumed at once, so the loop advances even on bad input. The cast
        // matters where char is signed: 0xC3 would otherwise turn negative and miss the range
        // tests.
        const auto nLead = static_cast<unsigned char>(strText[i++]);
        if (nLead < 0x80)
        {
            fnEmit(static_cast<char32_t>(nLead));
            continue;
        }
        // The well-formed sequences: the lead byte gives the number of trailing bytes and the
        // range of the first of them, which rules out overlong forms, encoded surrogates and
        // values past U+10FFFF.
        int nTrail = 0;
        char32_t nCode = 0;
        unsigned char nLow = 0x80;
        unsigned char nHigh = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which are
        // overlong.
        if (nLead >= 0xC2 && nLead <= 0xDF)
        {
            nTrail = 1;
            nCode = nLead & 0x1Fu;
        }
        else if (nLead >= 0xE0 && nLead <= 0xEF)
        {
            nTrail = 2;
            nCode = nLead & 0x0Fu;
            // After 0xE0 a byte below 0xA0 would give a value under 0x800 (overlong); after 0xED
            // one above 0x9F would give a surrogate.
            nLow = nLead == 0xE0 ? 0xA0 : 0x80;
            nHigh = nLead == 0xED ? 0x9F : 0xBF;
        }
        else if (nLead >= 0xF0 && nLead <= 0xF4)
        {
            nTrail = 3;
            nCode = nLead & 0x07u;
            // After 0xF0 a byte below 0x90 would give a value under 0x10000; after 0xF4 one above
            // 0x8F would pass U+10FFFF.
            nLow = nLead == 0xF0 ? 0x90 : 0x80;
            nHigh = nLead == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            fnEmit(kReplacement); // a continuation byte, or a byte that never starts a sequence
            continue;
        }
        bool bWhole = true;
        for (int nRead = 0; nRead < nTrail; ++nRead)
        {
            if (i >= strText.size())
            {
                bWhole = false;
                break;
            }
            const auto nByte = static_cast<unsigned char>(strText[i]);
            // The index stays on the offending byte: E2 82 41 gives one U+FFFD, then 'A'.
            if (nByte < nLow || nByte > nHigh)
            {
                bWhole = false;
                break;
            }
            // Each trailing byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            nCode = (nCode << 6) | (nByte & 0x3Fu);
            ++i;
            // The narrowed range holds for the first trailing byte only.
            nLow = 0x80;
            nHigh = 0xBF;
        }
        fnEmit(bWhole ? nCode : kReplacement);
    }
}

// Calls fnEmit with each code point of UTF-16 code units (any 16-bit character type).
template <typename TChar, typename TEmit>
void DecodeUtf16(std::basic_string_view<TChar> strText, TEmit fnEmit)
{
    std::size_t i = 0;
    while (i < strText.size())
    {
        const auto nUnit = static_cast<char32_t>(static_cast<std::uint16_t>(strText[i++]));
        if (!IsSurrogate(nUnit))
        {
            fnEmit(nUnit);
            continue;
        }
        const bool bHigh = nUnit <= 0xDBFF;
        // At the end of the text 0 stands in; it is no low surrogate, so a final high half is
        // replaced.
        const auto nNext = i < strText.size()
                               ? static_cast<char32_t>(static_cast<std::uint16_t>(strText[i]))
                               : char32_t{0};
        if (bHigh && nNext >= 0xDC00 && nNext <= 0xDFFF)
        {
            // The second unit is consumed only when it completes the pair; otherwise the next
            // round reads it by itself. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            ++i;
            fnEmit(0x10000 + ((nUnit - 0xD800) << 10) + (nNext - 0xDC00));
            continue;
        }
        fnEmit(kReplacement); // half a pair
    }
}

// Expects a code point up to U+10FFFF, so that the offset fits in 20 bits, ten for each half.
// 0x1F600 has offset 0xF600 and gives D83D DE00.
template <typename TString>
void AppendUtf16(TString& strOut, char32_t nCode)
{
    using TUnit = typename TString::value_type;
    if (nCode < 0x10000)
    {
        strOut.push_back(static_cast<TUnit>(nCode));
        return;
    }
    const char32_t nOffset = nCode - 0x10000;
    strOut.push_back(static_cast<TUnit>(0xD800 + (nOffset >> 10)));
    strOut.push_back(static_cast<TUnit>(0xDC00 + (nOffset & 0x3FFu)));
}

void AppendUtf8(std::string& strOut, char32_t nCode)
{
    if (nCode < 0x80)
    {
        strOut.push_back(static_cast<char>(nCode));
    }
    else if (nCode < 0x800)
    {
        strOut.push_back(static_cast<char>(0xC0 | (nCode >> 6)));
        strOut.push_back(static_cast<char>(0x80 | (nCode & 0x3Fu)));
    }
    else if (nCode < 0x10000)
    {
        strOut.push_back(static_cast<char>(0xE0 | (nCode >> 12)));
        strOut.push_back(static_cast<char>(0x80 | ((nCode >> 6) & 0x3Fu)));
        strOut.push_back(static_cast<char>(0x80 | (nCode & 0x3Fu)));
    }
    else
    {
        strOut.push_back(static_cast<char>(0xF0 | (nCode >> 18)));
        strOut.push_back(static_cast<char>(0x80 | ((nCode >> 12) & 0x3Fu)));
        strOut.push_back(static_cast<char>(0x80 | ((nCode >> 6) & 0x3Fu)));
        strOut.push_back(static_cast<char>(0x80 | (nCode & 0x3Fu)));
    }
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view strText)
{
    std::u16string strOut;
    // Enough for any input: up to three bytes yield one unit, and four bytes yield two.
    strOut.reserve(strText.size());
    DecodeUtf8(strText, [&strOut](char32_t nCode) { AppendUtf16(strOut, nCode); });
    return strOut;
}

std::string Utf16ToUtf8(std::u16string_view strText)
{
    std::string strOut;
    // Only a lower bound, since one unit can need three bytes; the string grows as required.
    strOut.reserve(strText.size());
    DecodeUtf16(strText, [&strOut](char32_t nCode) { AppendUtf8(strOut, nCode); });
    return strOut;
}

std::wstring Utf8ToWide(std::string_view strText)
{
    std::wstring strOut;
    strOut.reserve(strText.size());
    DecodeUtf8(strText, [&strOut](char32_t nCode) {
        // Neither this function nor the lambda is a template, so both branches must compile
        // whatever the width of wchar_t.
        if constexpr (sizeof(wchar_t) == 2)
        {
            AppendUtf16(strOut, nCode);
        }
        else
        {
            strOut.push_back(static_cast<wchar_t>(nCode));
        }
    });
    return strOut;
}

std::string WideToUtf8(std::wstring_view strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    const auto fnAppend = [&strOut](char32_t nCode) { AppendUtf8(strOut, nCode); };
    if constexpr (sizeof(wchar_t) == 2)
    {
        DecodeUtf16(strText, fnAppend);
    }
    else
    {
        for (const wchar_t ch : strText)
        {
            const auto nCode = static_cast<char32_t>(ch);
            // Where wchar_t is signed, a negative value becomes a huge char32_t and is replaced
            // too.
            fnAppend(nCode > kLastCodePoint || IsSurrogate(nCode) ? kReplacement : nCode);
        }
    }
    return strOut;
}
