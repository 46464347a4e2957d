// Identities of serial devices on Linux: the links udev makes under /dev/serial and the USB
// device above the tty in sysfs.
#include "PortIdentity.h"
#include "PortMap.h"
#include "PortScan.h"
#include "SysFiles.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace
{
using namespace SysFiles;

// The name of the link in strFolder that leads to strReal; "" when none does.
std::string LinkTo(const std::string& strFolder, const std::string& strReal)
{
    std::string strFound;
    DIR* pDir = ::opendir(strFolder.c_str());
    if (pDir == nullptr)
    {
        return strFound;
    }
    while (const dirent* pEntry = ::readdir(pDir))
    {
        const std::string strName = pEntry->d_name;
        if (strName != "." && strName != ".." && RealPath(strFolder + "/" + strName) == strReal)
        {
            // Never the order of readdir: the smallest name, should two lead to one device.
            if (strFound.empty() || strName < strFound)
            {
                strFound = strName;
            }
        }
    }
    ::closedir(pDir);
    return strFound;
}

// The serial number in a by-id name: "usb-Maker_Product_SERIAL-if00-port0" gives SERIAL.
std::string SerialOfIdName(const std::string& strName)
{
    std::string strText = strName;
    if (const std::size_t nInterface = strText.rfind("-if"); nInterface != std::string::npos)
    {
        strText.erase(nInterface);
    }
    const std::size_t nUnderscore = strText.rfind('_');
    return nUnderscore == std::string::npos ? std::string() : strText.substr(nUnderscore + 1);
}
} // namespace

SPortIdentity IdentityOfNode(const std::string& strPath, const SPortRoots& roots)
{
    SPortIdentity identity;
    const std::string strReal = RealPath(strPath);
    if (strReal.empty())
    {
        return identity;
    }
    identity.strUsbPath = LinkTo(roots.strDev + "/serial/by-path", strReal);

    const std::string strDevReal = RealPath(roots.strDev);
    const std::string strName = !strDevReal.empty() && RealPath(ParentOf(strPath)) == strDevReal
                                    ? BaseName(strPath)
                                    : BaseName(strReal);
    const std::string strSysRoot = RealPath(roots.strSys);
    std::string strDir = RealPath(roots.strSys + "/class/tty/" + strName + "/device");
    // The USB device is the first one up that has its own vendor id or serial number; never
    // above the sysfs root, so that a test's tree never reads the real one.
    for (int i = 0; i < kMaxUsbWalk && !strSysRoot.empty() &&
                    strDir.compare(0, strSysRoot.size() + 1, strSysRoot + "/") == 0;
         ++i)
    {
        if (Exists(strDir + "/serial") || Exists(strDir + "/idVendor"))
        {
            identity.strAdapterSerial = ReadAttribute(strDir + "/serial");
            if (identity.strUsbPath.empty())
            {
                identity.strUsbPath = BaseName(strDir); // "1-1.2" when udev made no link
            }
            break;
        }
        strDir = ParentOf(strDir);
    }
    if (identity.strAdapterSerial.empty())
    {
        identity.strAdapterSerial = SerialOfIdName(LinkTo(roots.strDev + "/serial/by-id", strReal));
    }
    return identity;
}

SPortIdentity CPortIdentity::Of(const std::string& strDevicePath)
{
    return IdentityOfNode(strDevicePath, GetPortRoots());
}

std::string CPortIdentity::StablePath(const SPortIdentity& identity, const std::string& strDevice)
{
    const std::string strLink = GetPortRoots().strDev + "/serial/by-path/" + identity.strUsbPath;
    const std::string strReal = RealPath(strDevice);
    return !identity.strUsbPath.empty() && identity.strUsbPath.find('/') == std::string::npos &&
                   !strReal.empty() && RealPath(strLink) == strReal
               ? strLink
               : strDevice;
}

std::string CPortIdentity::Find(const SPortIdentity& identity)
{
    if (!identity.IsKnown())
    {
        return std::string();
    }
    const SPortRoots roots = GetPortRoots();
    std::vector<SComPort> ports;
    ListComPorts(ports);
    for (const SComPort& port : ports)
    {
        if (IdentityOfNode(port.strPath, roots) == identity)
        {
            return port.strPath;
        }
    }
    return std::string();
}
