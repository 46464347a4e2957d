#include "SysFiles.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace SysFiles
{
std::string RealPath(const std::string& strPath)
{
    char* pszReal = ::realpath(strPath.c_str(), nullptr);
    if (pszReal == nullptr)
    {
        return std::string();
    }
    std::string strReal(pszReal);
    std::free(pszReal);
    return strReal;
}

bool Exists(const std::string& strPath)
{
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0;
}

std::string BaseName(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

std::string ParentOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos || nSlash == 0 ? std::string() : strPath.substr(0, nSlash);
}

std::string ReadAttribute(const std::string& strPath)
{
    std::ifstream file(strPath);
    std::string line;
    if (!file || !std::getline(file, line))
    {
        return std::string();
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    {
        line.pop_back();
    }
    return line;
}
} // namespace SysFiles
