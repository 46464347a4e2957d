#include "JShowNmeaStringParser.h"

#include "LoadState.h"
#include "ReceiverCommands.h"

#include <iterator>

CJShowNmeaStringParser::CJShowNmeaStringParser()
{
    m_strPrefix = ReceiverReply::kShowAddress;
}

void CJShowNmeaStringParser::Parse(std::string strData)
{
    std::vector<std::string> fields;
    SplitFields(strData, fields, ",");
    // Settings other than THISPORT, and a THISPORT line cut before its port, leave the state alone.
    if (m_pState == nullptr || fields.size() < 2 || fields[0] != ReceiverReply::kThisPort)
    {
        return;
    }
    for (std::size_t nIndex = 0; nIndex < std::size(ReceiverReply::kPortNames); ++nIndex)
    {
        if (fields[1] == ReceiverReply::kPortNames[nIndex])
        {
            m_pState->SetReceiverPort(static_cast<int>(nIndex));
            return;
        }
    }
}
