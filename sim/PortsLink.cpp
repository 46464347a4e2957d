#include "PortsLink.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tsim
{

namespace
{

bool MakeDirectories(const std::string& strDir, std::string& strError)
{
    std::string strPath;
    std::size_t nStart = 0;
    while (nStart <= strDir.size())
    {
        const std::size_t nSlash = strDir.find('/', nStart);
        const std::size_t nEnd = nSlash == std::string::npos ? strDir.size() : nSlash;
        strPath = strDir.substr(0, nEnd);
        if (!strPath.empty() && mkdir(strPath.c_str(), 0755) != 0 && errno != EEXIST)
        {
            strError = "cannot create folder " + strPath + ": " + std::strerror(errno);
            return false;
        }
        if (nSlash == std::string::npos)
        {
            break;
        }
        nStart = nSlash + 1;
    }
    struct stat info
    {
    };
    if (stat(strDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        strError = strDir + " is not a folder";
        return false;
    }
    return true;
}

bool ReadLink(const std::string& strPath, std::string& strTarget)
{
    char buffer[4096];
    const ssize_t nLength = readlink(strPath.c_str(), buffer, sizeof buffer - 1);
    if (nLength < 0)
    {
        return false;
    }
    strTarget.assign(buffer, std::size_t(nLength));
    return true;
}

} // namespace

CPortsLink::~CPortsLink()
{
    Remove();
}

bool CPortsLink::Create(const std::string& strDir, int nCom, const std::string& strTarget,
                        std::string& strError)
{
    Remove();
    if (nCom < 1 || nCom > kMaxComNumber)
    {
        strError = "COM port number must be from 1 to " + std::to_string(kMaxComNumber) + ", not " +
                   std::to_string(nCom);
        return false;
    }
    if (!MakeDirectories(strDir, strError))
    {
        return false;
    }
    const std::string strPath = strDir + "/COM" + std::to_string(nCom);
    struct stat info
    {
    };
    if (lstat(strPath.c_str(), &info) == 0)
    {
        std::string strOld;
        if (!S_ISLNK(info.st_mode) || !ReadLink(strPath, strOld))
        {
            strError = strPath + " exists and is not a link; remove it or use another COM number";
            return false;
        }
        struct stat target
        {
        };
        if (stat(strPath.c_str(), &target) == 0)
        {
            strError = strPath + " already points to " + strOld +
                       " (another simulator?); use another COM number";
            return false;
        }
        if (unlink(strPath.c_str()) != 0)
        {
            strError = "cannot remove the stale link " + strPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (symlink(strTarget.c_str(), strPath.c_str()) != 0)
    {
        strError = "cannot create " + strPath + ": " + std::strerror(errno);
        return false;
    }
    m_strPath = strPath;
    m_strTarget = strTarget;
    return true;
}

void CPortsLink::Remove()
{
    if (m_strPath.empty())
    {
        return;
    }
    std::string strNow;
    if (ReadLink(m_strPath, strNow) && strNow == m_strTarget)
    {
        (void)unlink(m_strPath.c_str());
    }
    m_strPath.clear();
    m_strTarget.clear();
}

} // namespace tsim
