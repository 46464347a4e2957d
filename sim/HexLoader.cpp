/*
 * Reads a stream of Intel HEX text in chunks of any size and turns it into a memory image and one
 * verdict. Feed gathers bytes into m_strLine and hands each finished line to HandleLine, which
 * writes data records to the image and reports trouble through Fail. A good end-of-file record, or
 * End when the stream stops first, leads to Conclude, which freezes the running totals of
 * m_progress as m_verdict. From then on Feed consumes nothing and End does nothing.
 */
#include "HexLoader.h"

#include <cstdio>
#include <vector>

namespace tsim
{

namespace
{

// The longest record: ':' + 2 + 4 + 2 + 255 * 2 + 2 digits, and a CR.
constexpr std::size_t kMaxLine = 1 + 2 + 4 + 2 + 510 + 2 + 1;

// Gives 0 to 15, or -1 for any other character, which HandleLine uses to reject a line before it
// computes any byte.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    return -1;
}

std::string Hex2(unsigned nValue)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", nValue & 0xFFu);
    return text;
}

} // namespace

std::size_t CHexLoader::Feed(std::string_view bytes, std::uint64_t nNowMs)
{
    std::size_t i = 0;
    while (i < bytes.size() && !m_verdict)
    {
        const char c = bytes[i++];
        if (!m_bStarted)
        {
            // Bytes skipped here count as consumed, but enter neither the hash nor nHexBytes.
            if (c != ':')
            {
                continue;
            }
            m_bStarted = true;
            m_nLine = 1;
        }
        // Hash and count come before the line is handled, because HandleLine may conclude and take
        // the digest, which has to cover this line end too.
        m_hash.Update(&c, 1);
        ++m_progress.nHexBytes;
        if (c == '\n')
        {
            HandleLine(nNowMs);
            m_strLine.clear();
            m_bLineTooLong = false;
            ++m_nLine;
            continue;
        }
        // Storage stops at kMaxLine characters, so a stream without line ends cannot grow the
        // buffer; the flag makes HandleLine reject the cut line.
        if (m_strLine.size() < kMaxLine)
        {
            m_strLine.push_back(c);
        }
        else
        {
            m_bLineTooLong = true;
        }
    }
    return i;
}

void CHexLoader::Fail(const std::string& strError)
{
    if (m_progress.strError.empty())
    {
        m_progress.strError = strError;
        m_progress.nErrorLine = m_nLine;
    }
}

// The checks run from the outside in, and the first that fails drops the whole record, so a bad
// record never reaches the image.
void CHexLoader::HandleLine(std::uint64_t nNowMs)
{
    std::string_view line = m_strLine;
    if (!line.empty() && line.back() == '\r')
    {
        line.remove_suffix(1);
    }
    if (line.empty() && !m_bLineTooLong)
    {
        return; // a blank line between records carries nothing
    }
    if (line.front() != ':')
    {
        Fail("line does not begin with ':'");
        return;
    }
    ++m_progress.nRecords;
    if (m_bLineTooLong)
    {
        Fail("record longer than any record can be");
        return;
    }
    const std::string_view digits = line.substr(1);
    std::vector<std::uint8_t> record;
    for (std::size_t i = 0; i < digits.size(); ++i)
    {
        if (HexDigit(digits[i]) < 0)
        {
            // The ':' is character 1 and i starts at 0 after it, hence i + 2.
            Fail("character " + std::to_string(i + 2) + " is not a hex digit");
            return;
        }
    }
    if (digits.size() % 2 != 0)
    {
        Fail("odd number of hex digits");
        return;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2)
    {
        record.push_back(std::uint8_t(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
    }
    // Count, two address bytes, type and checksum make five bytes even without data; the fixed
    // indexes below depend on this.
    if (record.size() < 5)
    {
        Fail("record too short");
        return;
    }
    const std::size_t nCount = record[0];
    if (record.size() != nCount + 5)
    {
        Fail("length field says " + std::to_string(nCount) + " data bytes, record has " +
             std::to_string(record.size() - 5));
        return;
    }
    unsigned nSum = 0;
    for (std::size_t i = 0; i + 1 < record.size(); ++i)
    {
        nSum += record[i];
    }
    // All bytes including the checksum must sum to 0 modulo 256. For ":00000001FF" the sum is 1,
    // so 0x100 - 1 = 0xFF; the outer mask turns 0x100 into 0 when the sum is 0.
    const unsigned nExpected = (0x100u - (nSum & 0xFFu)) & 0xFFu;
    if (nExpected != record.back())
    {
        Fail("checksum " + Hex2(record.back()) + " should be " + Hex2(nExpected));
        return;
    }
    const std::uint32_t nOffset = (std::uint32_t(record[1]) << 8) | record[2];
    const std::uint8_t nType = record[3];
    switch (nType)
    {
    case 0x00:
        m_image.Write(m_nUpperAddress + nOffset, record.data() + 4, nCount);
        m_progress.nDataBytes += nCount;
        break;
    case 0x01:
        if (nCount != 0)
        {
            Fail("end-of-file record carries data");
            return;
        }
        Conclude(true, "end record", nNowMs);
        break;
    case 0x04:
        if (nCount != 2)
        {
            Fail("extended linear address record must carry 2 bytes");
            return;
        }
        // Data bytes 08 00 give 0x08000000, so a later data record at offset 0x0100 lands at
        // 0x08000100. The value holds until the next such record.
        m_nUpperAddress = ((std::uint32_t(record[4]) << 8) | record[5]) << 16;
        break;
    default:
        Fail("unsupported record type " + Hex2(nType));
        break;
    }
}

void CHexLoader::Conclude(bool bEndRecord, const std::string& strEnding, std::uint64_t nNowMs)
{
    SVerdict verdict = m_progress;
    verdict.nTimeMs = nNowMs;
    verdict.strEnding = strEnding;
    verdict.strSha256 = m_hash.HexDigest();
    if (!bEndRecord && verdict.strError.empty())
    {
        verdict.strError = strEnding;
        verdict.nErrorLine = m_nLine;
    }
    // Reaching the end record is not enough: an error on any earlier line still makes the verdict
    // bad.
    verdict.bOk = bEndRecord && verdict.strError.empty();
    verdict.nLowAddress = m_image.LowAddress();
    verdict.nHighAddress = m_image.HighAddress();
    m_verdict = verdict;
}

void CHexLoader::End(std::uint64_t nNowMs)
{
    if (!m_bStarted || m_verdict)
    {
        return;
    }
    // Feed empties m_strLine at each line end, so leftover characters mean that the stream stopped
    // inside a line.
    const bool bMidLine = !m_strLine.empty();
    Conclude(false, bMidLine ? "truncated" : "missing end record", nNowMs);
}

} // namespace tsim
