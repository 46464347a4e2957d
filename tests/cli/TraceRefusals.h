#pragma once

#include <string>
#include <vector>

// Trace paths that this system cannot take, each with a part of the reason the tool must give.
struct STraceRefusal
{
    std::string strPath;
    const char* pszMustSay;
};

// Made inside strDir where they need a file of their own (a pipe without a reader).
std::vector<STraceRefusal> RefusedTracePaths(const std::string& strDir);
