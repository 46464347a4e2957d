#include "PortMap.h"
#include "PortNumbering.h"
#include "PortScan.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>

namespace
{
bool Exists(const std::string& strPath)
{
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0;
}

bool IsFolder(const std::string& strPath)
{
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The numbers given in this run, and the generation of the roots they belong to: numbers given
// under another tree (a test's) mean nothing under the next.
CPortNumbering g_numbering;
std::mutex g_numberingLock;
unsigned g_nNumberedGeneration = 0; // guarded by g_numberingLock

// TARVOLD_PORTS when it is set and not empty.
const char* PortsFolder()
{
    const char* pszFolder = std::getenv("TARVOLD_PORTS");
    return pszFolder != nullptr && pszFolder[0] != '\0' ? pszFolder : nullptr;
}
} // namespace

bool ListComPortsInFolder(const std::string& strFolder, std::vector<SComPort>& ports)
{
    ports.clear();
    DIR* pDir = ::opendir(strFolder.c_str());
    if (pDir == nullptr)
    {
        return false;
    }
    while (const dirent* pEntry = ::readdir(pDir))
    {
        SComPort port;
        port.strName = pEntry->d_name;
        if (!ParseComName(port.strName, port.nPort))
        {
            continue;
        }
        port.strPath = strFolder + "/" + port.strName;
        // A link whose target is gone fails the stat in IsFolder, so it does not count as a folder
        // and stays in the list.
        if (IsFolder(port.strPath))
        {
            continue;
        }
        ports.push_back(port);
    }
    ::closedir(pDir);
    // readdir's order is the file system's; the map must not change with it.
    std::sort(ports.begin(), ports.end(), [](const SComPort& a, const SComPort& b) {
        return a.nPort != b.nPort ? a.nPort < b.nPort : a.strName < b.strName;
    });
    return true;
}

std::vector<SComPort> ListWineComPorts(const SPortRoots& roots, CPortNumbering& numbering)
{
    std::vector<SComPort> ports;
    for (const std::string strFamily : {"ttyS", "ttyUSB", "ttyACM"})
    {
        std::vector<std::pair<long, std::string>> found;
        if (DIR* pDir = ::opendir(roots.strDev.c_str()))
        {
            while (const dirent* pEntry = ::readdir(pDir))
            {
                const std::string strName = pEntry->d_name;
                const std::string strIndex =
                    strName.substr(std::min(strName.size(), strFamily.size()));
                if (strName.compare(0, strFamily.size(), strFamily) == 0 &&
                    IsDigitsOnly(strIndex) && strIndex.size() < 9)
                {
                    found.emplace_back(std::stol(strIndex), strName);
                }
            }
            ::closedir(pDir);
        }
        std::sort(found.begin(), found.end());
        for (const auto& [nIndex, strName] : found)
        {
            SComPort port;
            port.strName = strName;
            port.strPath = roots.strDev + "/" + strName;
            if (!Exists(port.strPath))
            {
                continue; // a link whose device is gone
            }
            const SPortIdentity identity = IdentityOfNode(port.strPath, roots);
            port.nPort = numbering.NumberOf(
                identity.IsKnown() ? "usb " + identity.strUsbPath + "\n" + identity.strAdapterSerial
                                   : "node " + strName);
            ports.push_back(port);
        }
    }
    std::sort(ports.begin(), ports.end(),
              [](const SComPort& a, const SComPort& b) { return a.nPort < b.nPort; });
    return ports;
}

bool ListComPorts(std::vector<SComPort>& ports)
{
    if (const char* pszFolder = PortsFolder())
    {
        return ListComPortsInFolder(pszFolder, ports);
    }
    {
        std::lock_guard guard(g_numberingLock);
        const unsigned nGeneration = PortRootsGeneration();
        if (nGeneration != g_nNumberedGeneration)
        {
            g_numbering.Clear();
            g_nNumberedGeneration = nGeneration;
        }
    }
    ports = ListWineComPorts(GetPortRoots(), g_numbering);
    return true;
}

std::string DeviceKey(const std::string& strPath)
{
    struct stat st;
    if (strPath.empty() || ::stat(strPath.c_str(), &st) != 0)
    {
        return std::string();
    }
    if (S_ISCHR(st.st_mode))
    {
        return "char " + std::to_string(major(st.st_rdev)) + ":" +
               std::to_string(minor(st.st_rdev));
    }
    char* pszReal = ::realpath(strPath.c_str(), nullptr);
    if (pszReal == nullptr)
    {
        return std::string();
    }
    const std::string strReal = pszReal;
    std::free(pszReal);
    return "path " + strReal;
}

std::string ResolveComPort(int nPort)
{
    std::vector<SComPort> ports;
    // The result can be ignored, because a folder that cannot be read leaves the list empty and
    // the search then finds nothing.
    ListComPorts(ports);
    for (const SComPort& port : ports)
    {
        if (port.nPort == nPort)
        {
            return port.strPath;
        }
    }
    return std::string();
}
