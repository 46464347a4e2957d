// The COM port map on Windows: COM n is the device \\.\COMn itself (the prefix reaches COM10 and
// above as well), and the ports that exist are those of the port list.
#include "PortEnumeration.h"
#include "PortMap.h"

std::string ResolveComPort(int nPort)
{
    return nPort > 0 ? "\\\\.\\COM" + std::to_string(nPort) : std::string();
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
