#pragma once

#include <string>
#include <vector>

class CLoadState;

// Base of the reply parsers: answers to the sentences whose address equals m_strPrefix and writes
// what it learns into the shared load state.
//
// Threading: the owner sets the prefix and binds the state before any sentence is dispatched;
// Parse then runs on the receive chain's thread only (inside CNmeaDispatcher::FeedByte).
class CNmeaStringParser
{
public:
    CNmeaStringParser() = default;
    virtual ~CNmeaStringParser() = default;
    CNmeaStringParser(const CNmeaStringParser&) = delete;
    CNmeaStringParser& operator=(const CNmeaStringParser&) = delete;

    // Handles the data part of one sentence addressed to this parser. The base ignores it.
    virtual void Parse(std::string strData);

    std::string GetPrefix() const { return m_strPrefix; }
    // Not owned; a parser without a state records nothing.
    void SetState(CLoadState* pState) { m_pState = pState; }

protected:
    // Appends every maximal run of non-delimiter bytes of strText to fields, in order; empty
    // fields (delimiters in a row, at the start or at the end) yield nothing.
    static void SplitFields(const std::string& strText, std::vector<std::string>& fields,
                            const std::string& strDelimiters);

    std::string m_strPrefix;
    CLoadState* m_pState = nullptr;
};
