#pragma once

#include <string>

// One serial port of the PC, as the port list shows it.
struct SSerInfo
{
    std::string devicePath;  // the device it is opened at (on Linux the /dev node)
    std::string portName;    // "COM" and the port number
    std::string displayName; // description + " (" + portName + ")"
    int nPort = 0;           // the number in portName, as the list's item data
};
