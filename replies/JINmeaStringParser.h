#pragma once

#include "NmeaStringParser.h"

#include <cstddef>

// The receiver-information reply (">JI"): a reply of seven or more fields means the receiver
// answered at the current baud rate.
//
// Threading: as CNmeaStringParser.
class CJINmeaStringParser : public CNmeaStringParser
{
public:
    CJINmeaStringParser();

    void Parse(std::string strData) override;

    // Fewer non-empty fields than this and the reply is not taken as an answer.
    static constexpr std::size_t kMinimumFields = 7;
};
