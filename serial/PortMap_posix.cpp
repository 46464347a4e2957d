/*
 * Builds the COM list from the folder that the environment names or from a scan of /dev, and
 * resolves a number by searching that same list. ListComPorts chooses the source on each call, so
 * a changed folder or a newly plugged adapter shows at the next one. Numbers from a folder are
 * fixed by the entry names, while those from the scan depend on which nodes exist.
 */
#include "PortMap.h"
#include "PortScan.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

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

std::vector<SComPort> ListWineComPorts(const std::string& strDevRoot)
{
    std::vector<SComPort> ports;
    // Runs on across the families: with ttyS0, ttyS1 and ttyUSB0 present, ttyUSB0 becomes COM3.
    // Adding a ttyS2 would move it to COM4.
    int nNext = 1;
    for (const char* pszFamily : {"ttyS", "ttyUSB", "ttyACM"})
    {
        for (int i = 0;; ++i)
        {
            SComPort port;
            port.strName = pszFamily + std::to_string(i);
            port.strPath = strDevRoot + "/" + port.strName;
            if (!Exists(port.strPath))
            {
                break;
            }
            port.nPort = nNext++;
            ports.push_back(port);
        }
    }
    return ports;
}

bool ListComPorts(std::vector<SComPort>& ports)
{
    if (const char* pszFolder = PortsFolder())
    {
        return ListComPortsInFolder(pszFolder, ports);
    }
    ports = ListWineComPorts("/dev");
    return true;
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
