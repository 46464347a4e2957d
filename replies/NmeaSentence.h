#pragma once

// States of the sentence being collected.
inline constexpr int SENTENCE_IDLE = 0;          // outside a sentence, waiting for "$"
inline constexpr int SENTENCE_ADDRESS = 1;       // collecting the address field
inline constexpr int SENTENCE_DATA = 2;          // collecting the data part
inline constexpr int SENTENCE_CHECKSUM_HIGH = 3; // expecting the first checksum digit
inline constexpr int SENTENCE_CHECKSUM_LOW = 4;  // expecting the second checksum digit

// The "$"-sentence that the dispatcher is collecting. Both texts are NUL-terminated once their
// field has ended; a field that reaches its storage size abandons the sentence, so there is
// always room for the NUL.
struct SNmeaSentence
{
    static constexpr int kAddressSize = 16; // at most 15 bytes + NUL
    static constexpr int kDataSize = 256;   // at most 255 bytes + NUL

    int state = SENTENCE_IDLE;
    char address[kAddressSize] = {};
    char data[kDataSize] = {};
    int checksum = 0;         // running exclusive-or of the bytes between "$" and "*"
    int receivedChecksum = 0; // built from the two digits after the asterisk
    int length = 0;           // bytes stored so far in the field being collected
};
