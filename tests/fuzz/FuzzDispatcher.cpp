/*
 * Feeds the input one byte at a time to a dispatcher with four parsers: two under test that share
 * one CLoadState, and two that only check the data they are handed. The dispatcher's sentence
 * record is checked after each byte, so a broken invariant shows at the byte that caused it.
 */
#include "FuzzTargets.h"

#include "JINmeaStringParser.h"
#include "JShowNmeaStringParser.h"
#include "LoadState.h"
#include "NmeaDispatcher.h"

#include <cstring>
#include <string>

namespace
{

// Checks what every dispatched sentence must look like: a data part that fits the record.
class CCheckingParser : public CNmeaStringParser
{
public:
    explicit CCheckingParser(const char* pszPrefix) { m_strPrefix = pszPrefix; }

    void Parse(std::string strData) override
    {
        FuzzCheck(strData.size() < SNmeaSentence::kDataSize, "dispatched data fits the record");
        // A std::string can carry NULs inside, so this catches data copied past its terminator.
        FuzzCheck(strData.find('\0') == std::string::npos, "dispatched data ends at its NUL");
    }
};

void CheckRecord(const SNmeaSentence& s)
{
    FuzzCheck(s.state >= SENTENCE_IDLE && s.state <= SENTENCE_CHECKSUM_LOW, "state in range");
    FuzzCheck(s.length >= 0, "length not negative");
    if (s.state == SENTENCE_ADDRESS)
    {
        // Strictly below, so that a terminating NUL still fits at index length.
        FuzzCheck(s.length < SNmeaSentence::kAddressSize, "address length below its storage");
    }
    if (s.state == SENTENCE_DATA)
    {
        FuzzCheck(s.length < SNmeaSentence::kDataSize, "data length below its storage");
    }
    if (s.state == SENTENCE_CHECKSUM_HIGH || s.state == SENTENCE_CHECKSUM_LOW)
    {
        // The search is bounded by the array's size, so an unended text fails the check and is not
        // read past its end.
        FuzzCheck(std::memchr(s.address, '\0', sizeof s.address) != nullptr, "address ended");
        FuzzCheck(std::memchr(s.data, '\0', sizeof s.data) != nullptr, "data ended");
    }
}

} // namespace

int FuzzDispatcher(const std::uint8_t* pData, std::size_t nSize)
{
    CLoadState state;
    CJINmeaStringParser info;
    CJShowNmeaStringParser show;
    CCheckingParser checkInfo(">JI");
    CCheckingParser checkShow(">JSHOW");
    info.SetState(&state);
    show.SetState(&state);

    // Declared after the state and the parsers whose addresses it is given, so it is destroyed
    // before them.
    CNmeaDispatcher dispatcher;
    dispatcher.Register(&info);
    dispatcher.Register(&show);
    dispatcher.Register(&checkInfo);
    dispatcher.Register(&checkShow);

    for (std::size_t i = 0; i < nSize; ++i)
    {
        dispatcher.FeedByte(pData[i]);
        CheckRecord(dispatcher.GetSentence());
    }
    const int nPort = state.GetReceiverPort();
    FuzzCheck(nPort >= 0 && nPort <= CLoadState::kReceiverPortUnknown, "receiver port in range");
    return 0;
}
