/*
 * Gives reply parsers a default that ignores its sentence and a shared field splitter.
 */
#include "NmeaStringParser.h"

void CNmeaStringParser::Parse(std::string /*strData*/) {}

void CNmeaStringParser::SplitFields(const std::string& strText, std::vector<std::string>& fields,
                                    const std::string& strDelimiters)
{
    std::string::size_type nStart = strText.find_first_not_of(strDelimiters);
    while (nStart != std::string::npos)
    {
        std::string::size_type nEnd = strText.find_first_of(strDelimiters, nStart);
        if (nEnd == std::string::npos)
        {
            nEnd = strText.size();
        }
        // Skipped empty fields shift later ones: "A,,B" yields "A" and "B", so "B" has index 1,
        // not 2.
        fields.emplace_back(strText, nStart, nEnd - nStart);
        nStart = strText.find_first_not_of(strDelimiters, nEnd);
    }
}
