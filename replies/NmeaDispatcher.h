#pragma once

#include "NmeaSentence.h"

#include <vector>

class CNmeaStringParser;

// Cuts "$"-sentences out of a byte stream, one byte at a time, verifies the NMEA 0183 checksum
// where a sentence carries one, and hands the data part of each complete sentence to every
// registered parser whose prefix equals the sentence's (upper-cased) address. A sentence may
// span any number of calls. Overlong sentences and bad checksums are dropped without a report.
//
// Threading: register the parsers first; then FeedByte runs on one thread at a time (the receive
// chain's), and the parsers run on that thread inside it.
class CNmeaDispatcher
{
public:
    // Not owned; the parsers must outlive the dispatcher's use. A null pointer is ignored.
    void Register(CNmeaStringParser* pParser);

    void FeedByte(unsigned char byte);

    // The sentence being collected (or the last one, until the next "$").
    const SNmeaSentence& GetSentence() const { return m_sentence; }

private:
    void Dispatch();

    std::vector<CNmeaStringParser*> m_parsers;
    SNmeaSentence m_sentence;
};
