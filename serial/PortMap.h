#pragma once

#include <string>
#include <vector>

// The map from the COM numbers that the tool shows and takes (COM1, COM2, ...) to the devices of
// this PC. On Linux: when the environment variable TARVOLD_PORTS is set (not empty), the folder
// it names is the whole map, its entries COM<n> (links to device nodes, or the nodes) being port
// n; a folder that does not exist is an empty map, never a reason to fall back to real hardware.
// Otherwise /dev/ttyS0, /dev/ttyS1, ... are COM1, COM2, ..., then /dev/ttyUSB<n> and
// /dev/ttyACM<n> take the next numbers (each family in ascending n, past any gap). The numbers
// stay for the whole run: a device keeps its number while it is away and gets it back when it
// returns (an adapter known by its identity, PortIdentity.h, also under another node); a number
// never goes to another device. A device that was not there at the first listing gets the next
// number never given.
//
// Threading: any thread; every call looks at the file system afresh (and keeps the numbers).

struct SComPort
{
    int nPort = 0;       // the n of COM n
    std::string strPath; // where the device is opened (as found in the map, links not followed)
    std::string strName; // the entry's own name ("COM4", "com4", "ttyUSB0")
};

// The device path of COM nPort, or empty when the map has no such port. When two entries give
// the same number, the first of ListComPorts wins.
std::string ResolveComPort(int nPort);

// Every entry of the map, by ascending number; entries with equal numbers by name. Entries whose
// device is gone are listed all the same (the port list checks presence). False when the map's
// folder cannot be read (the list is empty then).
bool ListComPorts(std::vector<SComPort>& ports);

// What every name of one device has in common, so that two spellings of it (a COM number, a
// link, the node itself) are seen to be one device: on Linux the device numbers of a character
// device, else the real path; on Windows its \\.\COMn name in upper case. "" when the name
// leads nowhere.
std::string DeviceKey(const std::string& strPath);

// "COM" (any case) followed by decimal digits only, whose value fits an int: true with the value.
bool ParseComName(const std::string& strName, int& nPort);
