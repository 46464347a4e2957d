/*
 * Collects a typed line byte by byte; a carriage return stays unless "\n" follows.
 */
#include "AnswerReader.h"

bool CAnswerReader::TakeChar(std::string& strLine, char c)
{
    if (c != '\n')
    {
        strLine += c;
        return false;
    }
    if (!strLine.empty() && strLine.back() == '\r')
    {
        strLine.pop_back();
    }
    return true;
}
