#pragma once

#include "SerInfo.h"

#include <string>
#include <vector>

// Threading: the window's thread calls these while it builds the port list; they keep nothing
// between calls and may run on any thread.

// Appends one record per present serial port, in ascending port number (equal numbers keep the
// order in which they were found). Does not empty the array first.
void BuildPortList(std::vector<SSerInfo>& ports);

// Not empty, and decimal digits only.
bool IsDigitsOnly(const std::string& strText);

// One present port as the platform's query found it.
struct SPortDevice
{
    unsigned nPort = 0;
    std::string strDescription;
    std::string strDevicePath; // where it is opened
};

// The platform's query: the number, the description and the device path of every present port
// that has a COM name. Empties the list first; false when the platform's enumeration could not
// run (the list is empty then).
bool QueryPresentPorts(std::vector<SPortDevice>& devices);

// Appends one record per found port, ordered by number (a port goes before the first placed port
// with a greater number, so equal numbers keep the found order).
void AppendPortRecords(const std::vector<SPortDevice>& devices, std::vector<SSerInfo>& ports);
