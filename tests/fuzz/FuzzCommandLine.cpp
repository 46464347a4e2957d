#include "FuzzTargets.h"

#include "CommandLine.h"
#include "LoadState.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace
{

constexpr const char* kWhiteSpace = " \t\r\n\v\f";

bool IsComKey(const std::string& strKey)
{
    if (strKey.size() != 4)
    {
        return false;
    }
    const char* pszCom = "-com";
    for (std::size_t i = 0; i < 4; ++i)
    {
        char ch = strKey[i];
        if (ch >= 'A' && ch <= 'Z')
        {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
        if (ch != pszCom[i])
        {
            return false;
        }
    }
    return true;
}

// The port the -com rule should store, worked out independently with the C library's conversion.
int ExpectedPort(const std::vector<std::string>& tokens)
{
    int nPort = -1;
    for (std::size_t i = 1; i + 1 < tokens.size(); i += 2)
    {
        if (!IsComKey(tokens[i]))
        {
            continue;
        }
        errno = 0;
        const long long nValue = std::strtoll(tokens[i + 1].c_str(), nullptr, 10);
        if (errno != ERANGE && nValue != 0 && nValue >= std::numeric_limits<std::int32_t>::min() &&
            nValue <= std::numeric_limits<std::int32_t>::max())
        {
            nPort = static_cast<int>(nValue);
        }
    }
    return nPort;
}

// The tool's path is token 0; the rest of the line, after the blanks and tabs that end the path,
// cut at blanks into non-empty tokens that hold every other byte in order.
void CheckTokens(const std::vector<std::string>& tokens, const std::string& strRest)
{
    std::string strJoined;
    for (std::size_t i = 1; i < tokens.size(); ++i)
    {
        FuzzCheck(!tokens[i].empty(), "no empty token after the path");
        FuzzCheck(tokens[i].find(' ') == std::string::npos, "no blank inside a token");
        strJoined += tokens[i];
    }
    std::string strWithoutBlanks;
    for (const char ch : strRest)
    {
        if (ch != ' ')
        {
            strWithoutBlanks += ch;
        }
    }
    FuzzCheck(strJoined == strWithoutBlanks, "the tokens are the rest without its blanks");
}

// A raw line: the path runs to its closing quote, or unquoted to the first blank or tab.
void CheckRawLine(const CCommandLine& commandLine)
{
    const std::string& strLine = commandLine.GetCommandLine();
    const std::vector<std::string>& tokens = commandLine.GetTokens();
    if (strLine.empty())
    {
        FuzzCheck(tokens.empty(), "no tokens on an empty line");
        return;
    }
    const std::string strSpace = kWhiteSpace;
    FuzzCheck(strSpace.find(strLine.front()) == std::string::npos, "line trimmed at the start");
    FuzzCheck(strSpace.find(strLine.back()) == std::string::npos, "line trimmed at the end");
    FuzzCheck(!tokens.empty() && strLine.rfind(tokens[0], 0) == 0, "the line begins with the path");
    const std::string& strPath = tokens[0];
    if (strPath.front() == '"')
    {
        FuzzCheck(strPath == strLine || (strPath.size() >= 2 && strPath.back() == '"' &&
                                         strPath.find('"', 1) == strPath.size() - 1),
                  "a quoted path runs to its closing quote");
    }
    else
    {
        FuzzCheck(strPath.find_first_of(" \t") == std::string::npos, "no blank or tab in the path");
    }
    const std::size_t nRest = strLine.find_first_not_of(" \t", strPath.size());
    CheckTokens(tokens, nRest == std::string::npos ? std::string() : strLine.substr(nRest));
}

// An argument list: the path is argv[0] whole, the rest are the other arguments joined.
void CheckArgumentList(const CCommandLine& commandLine, const std::vector<std::string>& arguments)
{
    const std::vector<std::string>& tokens = commandLine.GetTokens();
    FuzzCheck(!tokens.empty() && tokens[0] == arguments[0], "the path is argv[0] whole");
    std::string strRest;
    for (std::size_t i = 1; i < arguments.size(); ++i)
    {
        strRest += " " + arguments[i];
    }
    // Trimmed at its end, as a raw line is.
    const std::size_t nLast = strRest.find_last_not_of(kWhiteSpace);
    strRest.erase(nLast == std::string::npos ? 0 : nLast + 1);
    CheckTokens(tokens, strRest);
}

void CheckPairs(CCommandLine& commandLine)
{
    const std::vector<std::string>& tokens = commandLine.GetTokens();
    // The pairs are tokens (1, 2), (3, 4), ... in order.
    std::string strKey;
    std::string strValue;
    std::size_t nIndex = 1;
    for (bool bPair = commandLine.GetFirstPair(strKey, strValue); bPair;
         bPair = commandLine.GetNextPair(strKey, strValue), nIndex += 2)
    {
        FuzzCheck(nIndex + 1 < tokens.size(), "a pair only where two tokens are left");
        FuzzCheck(strKey == tokens[nIndex] && strValue == tokens[nIndex + 1], "pairs in order");
    }
    FuzzCheck(nIndex + 1 >= tokens.size(), "every pair is handed out");

    CLoadState state;
    ApplyComOption(commandLine, state);
    FuzzCheck(state.GetModeOrPort() == ExpectedPort(tokens), "-com agrees with strtoll");
}

} // namespace

int FuzzCommandLine(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);

    // The input as a raw line ...
    CCommandLine rawLine(strInput);
    CheckRawLine(rawLine);
    CheckPairs(rawLine);

    // ... and as an argument list, cut at its NUL bytes.
    std::vector<std::string> arguments(1);
    for (const char ch : strInput)
    {
        if (ch == '\0')
        {
            arguments.emplace_back();
        }
        else
        {
            arguments.back() += ch;
        }
    }
    std::vector<const char*> argv;
    for (const std::string& strArgument : arguments)
    {
        argv.push_back(strArgument.c_str());
    }
    CCommandLine argumentList(static_cast<int>(argv.size()), argv.data());
    CheckArgumentList(argumentList, arguments);
    CheckPairs(argumentList);
    return 0;
}
