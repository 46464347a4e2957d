#pragma once

#include "SerInfo.h"

#include <string>
#include <vector>

// Threading: the window's thread calls these while it builds the port list; they keep nothing
// between calls and may run on any thread.

// Appends one record per present serial port, in ascending port number (equal numbers keep the
// order in which they were found). Does not empty the array first.
void BuildPortList(std::vector<SSerInfo>& ports);

// Empties both lists and fills them with the port number and the description of every present
// port that has a COM name; entry i of both belongs to one port. False when the platform's
// enumeration could not run (both lists empty then).
bool QueryPortDevices(std::vector<unsigned>& portNumbers, std::vector<std::string>& descriptions);

// Not empty, and decimal digits only.
bool IsDigitsOnly(const std::string& strText);

// One present port as the platform's query found it.
struct SPortDevice
{
    unsigned nPort = 0;
    std::string strDescription;
    std::string strDevicePath; // where it is opened
};

// The platform's query: QueryPortDevices with the device paths. Empties the list first.
bool QueryPresentPorts(std::vector<SPortDevice>& devices);

// Appends one record per found port, ordered by number (a port goes before the first placed port
// with a greater number, so equal numbers keep the found order).
void AppendPortRecords(const std::vector<SPortDevice>& devices, std::vector<SSerInfo>& ports);
