#pragma once

#include "NmeaStringParser.h"

// The configuration reply (">JSHOW"): of its one-setting-per-sentence lines, only "THISPORT"
// matters; its port name says which receiver port the PC is wired to.
//
// Threading: as CNmeaStringParser.
class CJShowNmeaStringParser : public CNmeaStringParser
{
public:
    CJShowNmeaStringParser();

    void Parse(std::string strData) override;
};
