#pragma once

#include <string>
#include <vector>

class CLoadState;

// The tool's command line as key/value pairs. The raw line is trimmed of white space at both ends
// and cut at every blank (only " " separates; tabs and quotation marks are ordinary bytes, so a
// path with blanks falls apart). Token 0 is the tool's own path and never read as a key; after it
// the tokens pair up strictly: (1, 2), (3, 4), ... A last token without a partner is never read.
//
// Threading: built and walked by one thread (start-up); it keeps no shared state.
class CCommandLine
{
public:
    // Tokenizes strRawLine as the process's raw command line, tool path first.
    explicit CCommandLine(const std::string& strRawLine);
    // Rebuilds the raw line by joining the arguments with single blanks (argv[0] first), then
    // tokenizes it as above. Null arguments count as empty.
    CCommandLine(int argc, const char* const* argv);

    // Tokens 1 and 2; false (outputs untouched) with fewer than three tokens.
    bool GetFirstPair(std::string& key, std::string& value);
    // The next two tokens; false (outputs untouched) when fewer than two are left.
    bool GetNextPair(std::string& key, std::string& value);

    const std::string& GetCommandLine() const { return m_strCommandLine; }
    const std::vector<std::string>& GetTokens() const { return m_tokens; }

private:
    void Tokenize();

    std::string m_strCommandLine;      // the raw line, trimmed
    std::vector<std::string> m_tokens; // token 0 is the first word of the tool's path
    int m_nNext = 1;                   // index of the next token to be read as a key
};

// Walks every pair of the command line and stores the port given with "-com" (key in any case)
// with SetModeOrPort. The value is read as a decimal integer from its start (leading white space,
// an optional sign, digits); 0, no digits, or a value outside the 32-bit range store nothing. The
// last stored value wins.
void ApplyComOption(CCommandLine& commandLine, CLoadState& state);
