// The COM port map on Windows: COM n is the device \\.\COMn itself (the prefix reaches COM10 and
// above as well), and the ports that exist are those of the port list.
#include "PortEnumeration.h"
#include "PortMap.h"

#include <cctype>

std::string ResolveComPort(int nPort)
{
    return nPort > 0 ? "\\\\.\\COM" + std::to_string(nPort) : std::string();
}

std::string DeviceKey(const std::string& strPath)
{
    // \\.\COM7, COM7 and com7 are one device.
    int nPort = 0;
    const std::size_t nSlash = strPath.find_last_of("\\/");
    const std::string strLast = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    if (ParseComName(strLast, nPort) && nPort > 0)
    {
        return ResolveComPort(nPort);
    }
    std::string strKey = strPath;
    for (char& c : strKey)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return strKey;
}

bool ListComPorts(std::vector<SComPort>& ports)
{
    ports.clear();
    std::vector<SPortDevice> devices;
    const bool bOk = QueryPresentPorts(devices);
    std::vector<SSerInfo> records;
    AppendPortRecords(devices, records);
    for (const SSerInfo& record : records)
    {
        SComPort port;
        port.nPort = record.nPort;
        port.strPath = record.devicePath;
        port.strName = record.portName;
        ports.push_back(port);
    }
    return bOk;
}
