/*
 * Assembles sentences with a state machine that takes one byte per call and keeps its progress in
 * m_sentence. Collection runs from idle through address and data to two checksum digits; a
 * carriage return in the address or data ends a sentence that has no checksum. Each accepted
 * ending returns the machine to idle and then calls Dispatch.
 */
#include "NmeaDispatcher.h"

#include "NmeaStringParser.h"

#include <cstring>
#include <string>

namespace
{

// The receiver's checksum arithmetic works on the byte as a signed char, so a byte of 0x80 or
// above enters the sum as a negative value.
int SignedValue(unsigned char byte)
{
    return static_cast<signed char>(byte);
}

// The value of one checksum digit: 0-9 and A-F as hex. Lower-case letters come out as 42..47,
// which can never match an 8-bit sum in the high digit.
int DigitValue(unsigned char byte)
{
    const int nValue = SignedValue(byte) - '0';
    return nValue <= 9 ? nValue : SignedValue(byte) - 55;
}

unsigned char UpperCase(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

} // namespace

void CNmeaDispatcher::Register(CNmeaStringParser* pParser)
{
    if (pParser != nullptr)
    {
        m_parsers.push_back(pParser);
    }
}

void CNmeaDispatcher::FeedByte(unsigned char byte)
{
    SNmeaSentence& s = m_sentence;
    switch (s.state)
    {
    case SENTENCE_IDLE:
        if (byte == '$')
        {
            s.checksum = 0;
            s.length = 0;
            s.address[0] = '\0';
            // Cleared because a sentence may end straight after its address, and its parsers would
            // otherwise get the previous sentence's data.
            s.data[0] = '\0';
            s.state = SENTENCE_ADDRESS;
        }
        break;

    case SENTENCE_ADDRESS:
        if (byte == ',')
        {
            s.address[s.length] = '\0';
            // The comma lies between "$" and "*", so it counts towards the sum although it is not
            // stored.
            s.checksum ^= SignedValue(byte);
            s.length = 0;
            s.state = SENTENCE_DATA;
        }
        else if (byte == '*')
        {
            s.address[s.length] = '\0';
            s.state = SENTENCE_CHECKSUM_HIGH;
        }
        else if (byte == '\r')
        {
            s.address[s.length] = '\0';
            s.state = SENTENCE_IDLE;
            Dispatch();
        }
        else
        {
            s.address[s.length] = static_cast<char>(UpperCase(byte));
            // The sum takes the byte as it arrived; the upper-casing above serves only the
            // comparison of addresses.
            s.checksum ^= SignedValue(byte);
            // The 16th byte fills index 15 and leaves no place for the NUL, so the sentence is
            // abandoned and the machine waits for another "$".
            if (++s.length >= SNmeaSentence::kAddressSize)
            {
                s.state = SENTENCE_IDLE;
            }
        }
        break;

    case SENTENCE_DATA:
        if (byte == '*')
        {
            s.data[s.length] = '\0';
            s.state = SENTENCE_CHECKSUM_HIGH;
        }
        else if (byte == '\r')
        {
            s.data[s.length] = '\0';
            s.state = SENTENCE_IDLE;
            Dispatch();
        }
        else
        {
            s.data[s.length] = static_cast<char>(byte);
            s.checksum ^= SignedValue(byte);
            if (++s.length >= SNmeaSentence::kDataSize)
            {
                s.state = SENTENCE_IDLE;
            }
        }
        break;

    case SENTENCE_CHECKSUM_HIGH:
        // For "4F" this gives 4 * 16 = 64, and the low digit then makes it 64 | 15 = 79.
        s.receivedChecksum = DigitValue(byte) * 16;
        s.state = SENTENCE_CHECKSUM_LOW;
        break;

    case SENTENCE_CHECKSUM_LOW:
        s.receivedChecksum |= DigitValue(byte);
        s.state = SENTENCE_IDLE;
        if (s.receivedChecksum == s.checksum)
        {
            Dispatch();
        }
        break;

    default:
        // Unreachable; a record that somehow left the five states starts over.
        s.state = SENTENCE_IDLE;
        break;
    }
}

void CNmeaDispatcher::Dispatch()
{
    const char* pAddress = m_sentence.address;
    const std::size_t nAddressLength = std::strlen(pAddress);
    for (CNmeaStringParser* pParser : m_parsers)
    {
        const std::string strPrefix = pParser->GetPrefix();
        // The lengths must agree as well, so the prefix ">JI" does not match a longer address that
        // begins with it.
        if (strPrefix.size() == nAddressLength &&
            std::memcmp(strPrefix.data(), pAddress, nAddressLength) == 0)
        {
            pParser->Parse(std::string(m_sentence.data));
        }
    }
}
