#pragma once

#include <string>

// One serial port of the PC, as the port list shows it.
struct SSerInfo
{
    std::string devicePath;  // the device it is opened at (on Linux the /dev node)
    std::string portName;    // "COM" and the port number
    std::string displayName; // description + " (" + portName + ")"
    bool flag = false;       // false for every port
    std::string displayText; // same as displayName
};
