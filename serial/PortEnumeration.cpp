#include "PortEnumeration.h"

#include <algorithm>

bool IsDigitsOnly(const std::string& strText)
{
    return !strText.empty() &&
           std::all_of(strText.begin(), strText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AppendPortRecords(const std::vector<SPortDevice>& devices, std::vector<SSerInfo>& ports)
{
    std::vector<SPortDevice> ordered(devices);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SPortDevice& a, const SPortDevice& b) { return a.nPort < b.nPort; });
    for (const SPortDevice& device : ordered)
    {
        SSerInfo info;
        info.devicePath = device.strDevicePath;
        info.portName = "COM" + std::to_string(device.nPort);
        info.displayName = device.strDescription + " (" + info.portName + ")";
        info.flag = false;
        info.displayText = info.displayName;
        ports.push_back(info);
    }
}

void BuildPortList(std::vector<SSerInfo>& ports)
{
    std::vector<SPortDevice> devices;
    QueryPresentPorts(devices);
    AppendPortRecords(devices, ports);
}

bool QueryPortDevices(std::vector<unsigned>& portNumbers, std::vector<std::string>& descriptions)
{
    portNumbers.clear();
    descriptions.clear();
    std::vector<SPortDevice> devices;
    if (!QueryPresentPorts(devices))
    {
        return false;
    }
    for (const SPortDevice& device : devices)
    {
        portNumbers.push_back(device.nPort);
        descriptions.push_back(device.strDescription);
    }
    return true;
}
