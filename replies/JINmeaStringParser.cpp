/*
 * Stores a sufficiently long information reply in the load state, its text first and the received
 * flag after it; shorter replies change nothing.
 */
#include "JINmeaStringParser.h"

#include "LoadState.h"
#include "ReceiverCommands.h"

CJINmeaStringParser::CJINmeaStringParser()
{
    m_strPrefix = ReceiverReply::kInfoAddress;
}

void CJINmeaStringParser::Parse(std::string strData)
{
    std::vector<std::string> fields;
    SplitFields(strData, fields, ",");
    if (fields.size() >= kMinimumFields && m_pState != nullptr)
    {
        m_pState->SetInfoReply(strData);
        m_pState->SetInfoReceived(true);
    }
}
