#pragma once

#include <string>
#include <string_view>
#include <vector>

class CLoadState;

// The tool's command line as key/value pairs. Token 0 is the tool's own path, taken whole by the
// platform's rule, so that a path with blanks (C:\Program Files\...) never shifts the pairs; it is
// never read as a key. The rest of the line is cut at every blank (only " " separates; tabs and
// quotation marks are ordinary bytes there), and after token 0 the tokens pair up strictly:
// (1, 2), (3, 4), ... A last token without a partner is never read.
//
// Threading: built and walked by one thread (start-up); it keeps no shared state.
class CCommandLine
{
public:
    // Tokenizes strRawLine as the process's raw command line, trimmed of white space at both
    // ends. The tool's path comes first, as Windows reads it: a path that begins with a quotation
    // mark runs to the next one (to the end of the line when there is none); any other runs to
    // the first blank or tab.
    explicit CCommandLine(const std::string& strRawLine);
    // From an argument list: argv[0], the tool's path, is token 0 whole; the other arguments are
    // joined with single blanks and cut as above. Null arguments count as empty.
    CCommandLine(int argc, const char* const* argv);

    // Tokens 1 and 2; false (outputs untouched) with fewer than three tokens.
    bool GetFirstPair(std::string& key, std::string& value);
    // The next two tokens; false (outputs untouched) when fewer than two are left.
    bool GetNextPair(std::string& key, std::string& value);

    const std::string& GetCommandLine() const { return m_strCommandLine; }
    const std::vector<std::string>& GetTokens() const { return m_tokens; }

private:
    // Appends the tokens of the text: its pieces between blanks, empty pieces left out.
    void CutAtBlanks(std::string_view text);

    std::string m_strCommandLine;      // the raw line, trimmed
    std::vector<std::string> m_tokens; // token 0 is the tool's path
    int m_nNext = 1;                   // index of the next token to be read as a key
};

// Walks every pair of the command line and stores the port given with "-com" (key in any case)
// with SetModeOrPort. The value is read as a decimal integer from its start (leading white space,
// an optional sign, digits); 0, no digits, or a value outside the 32-bit range store nothing. The
// last stored value wins.
void ApplyComOption(CCommandLine& commandLine, CLoadState& state);
