/*
 * Turns the ports found by the platform's query into records, sorted by number, behind those
 * already listed.
 */
#include "PortEnumeration.h"

#include <algorithm>

bool IsDigitsOnly(const std::string& strText)
{
    // all_of is true for an empty range, so empty text needs its own test.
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
        // Port 3 with "Serial port" shows as "Serial port (COM3)".
        info.displayName = device.strDescription + " (" + info.portName + ")";
        info.nPort = static_cast<int>(device.nPort);
        ports.push_back(info);
    }
}

void BuildPortList(std::vector<SSerInfo>& ports)
{
    std::vector<SPortDevice> devices;
    // A failed query leaves the list empty, so nothing is appended.
    QueryPresentPorts(devices);
    AppendPortRecords(devices, ports);
}
