#include "PortEnumeration.h"
#include "PortMap.h"
#include "PortScan.h"
#include "SysFiles.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace
{
using namespace SysFiles;

// Unix98 pseudo-terminal slaves use these majors.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;

bool IsPseudoTerminal(const std::string& strRealPath)
{
    struct stat st;
    if (::stat(strRealPath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
    {
        return false;
    }
    const unsigned nMajor = major(st.st_rdev);
    return nMajor >= kPtySlaveMajorFirst && nMajor <= kPtySlaveMajorLast;
}

// The product string of the USB device above a tty's device, or empty when there is none.
std::string UsbProduct(const std::string& strDevice, const std::string& strSysRoot)
{
    std::string strDir = RealPath(strDevice);
    const std::string strRoot = RealPath(strSysRoot) + "/";
    // Never above the sysfs root: a fake tree in a test must not read the real one.
    for (int i = 0; i < kMaxUsbWalk && strDir.compare(0, strRoot.size(), strRoot) == 0; ++i)
    {
        const std::string strProduct = ReadAttribute(strDir + "/product");
        if (!strProduct.empty())
        {
            return strProduct;
        }
        strDir = ParentOf(strDir);
    }
    return std::string();
}

// The description of a present tty; empty when the node is no present serial device.
std::string DescribeTty(const std::string& strRealPath, const std::string& strSysRoot)
{
    if (IsPseudoTerminal(strRealPath))
    {
        return "Pseudo-terminal - " + strRealPath;
    }
    const std::string strClass = strSysRoot + "/class/tty/" + BaseName(strRealPath);
    if (!Exists(strClass + "/device"))
    {
        return std::string(); // a console, a virtual terminal, or a node with nothing behind it
    }
    // The kernel creates ttyS nodes for every possible on-board port; those without a UART
    // report type 0.
    if (ReadAttribute(strClass + "/type") == "0")
    {
        return std::string();
    }
    std::string strDescription = UsbProduct(strClass + "/device", strSysRoot);
    if (strDescription.empty())
    {
        strDescription = "Serial port";
    }
    return strDescription + " - " + strRealPath;
}
} // namespace

std::vector<SPortDevice> DescribePresentPorts(const std::vector<SComPort>& ports,
                                              const std::string& strSysRoot)
{
    std::vector<SPortDevice> devices;
    for (const SComPort& port : ports)
    {
        const std::string strRealPath = RealPath(port.strPath);
        if (strRealPath.empty() || port.nPort < 0)
        {
            continue; // a link whose device is gone
        }
        SPortDevice device;
        device.strDescription = DescribeTty(strRealPath, strSysRoot);
        if (device.strDescription.empty())
        {
            continue;
        }
        device.nPort = static_cast<unsigned>(port.nPort);
        device.strDevicePath = strRealPath;
        devices.push_back(device);
    }
    return devices;
}

bool QueryPresentPorts(std::vector<SPortDevice>& devices)
{
    devices.clear();
    std::vector<SComPort> ports;
    if (!ListComPorts(ports))
    {
        return false;
    }
    devices = DescribePresentPorts(ports, GetPortRoots().strSys);
    return true;
}
