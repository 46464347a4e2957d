// Identities of serial devices on Windows: the setup interface's device instance id and
// location of the "Ports" class device that has the COM name.
#include "PortIdentity.h"
#include "PortMap.h"
#include "PortsClass.h"

#include <vector>

namespace
{
// The COM number that a device path names: \\.\COM7, COM7.
int ComNumberOf(const std::string& strDevicePath)
{
    int nPort = 0;
    const std::size_t nSlash = strDevicePath.find_last_of("\\/");
    const std::string strLast =
        nSlash == std::string::npos ? strDevicePath : strDevicePath.substr(nSlash + 1);
    return ParseComName(strLast, nPort) ? nPort : 0;
}

// The serial number in a USB device's instance id: its last part, which Windows makes up
// itself (with '&' in it) for a device that reports none.
std::string SerialOfInstance(const std::string& strInstance)
{
    if (strInstance.compare(0, 4, "USB\\") != 0)
    {
        return std::string();
    }
    const std::string strLast = strInstance.substr(strInstance.rfind('\\') + 1);
    return strLast.find('&') == std::string::npos ? strLast : std::string();
}

SPortIdentity IdentityOf(const SPortsClassDevice& device)
{
    SPortIdentity identity;
    identity.strUsbPath = device.strLocation;
    identity.strInstance = device.strInstance;
    identity.strAdapterSerial = SerialOfInstance(device.strInstance);
    return identity;
}
} // namespace

SPortIdentity CPortIdentity::Of(const std::string& strDevicePath)
{
    const int nPort = ComNumberOf(strDevicePath);
    std::vector<SPortsClassDevice> devices;
    if (nPort <= 0 || !QueryPortsClass(devices))
    {
        return SPortIdentity();
    }
    for (const SPortsClassDevice& device : devices)
    {
        int nDevicePort = 0;
        if (ParseComName(device.strPortName, nDevicePort) && nDevicePort == nPort)
        {
            return IdentityOf(device);
        }
    }
    return SPortIdentity();
}

std::string CPortIdentity::StablePath(const SPortIdentity&, const std::string& strDevice)
{
    return strDevice; // \\.\COMn: Windows keeps a COM number with its device
}

std::string CPortIdentity::Find(const SPortIdentity& identity)
{
    std::vector<SPortsClassDevice> devices;
    if (!identity.IsKnown() || !QueryPortsClass(devices))
    {
        return std::string();
    }
    for (const SPortsClassDevice& device : devices)
    {
        int nPort = 0;
        if (ParseComName(device.strPortName, nPort) && nPort > 0 && IdentityOf(device) == identity)
        {
            return ResolveComPort(nPort);
        }
    }
    return std::string();
}
