#pragma once

#include "PortEnumeration.h"

#include <string>
#include <vector>

// The port list on Windows: the devices of the setup API's "Ports" class. The setup API is loaded
// at run time, so a system without it lists no ports rather than failing to start.
//
// Threading: any thread; the source is set before ports are listed (start-up or a test).

// One device of the "Ports" class as the setup API describes it.
struct SPortsClassDevice
{
    std::string strPortName;    // the registry value "PortName" of the device ("COM3", "LPT1")
    std::string strDescription; // the device-description property; may be empty
    std::string strInstance;    // the device instance id ("USB\\VID_0403&PID_6001\\A1B2C3")
    std::string strLocation;    // its first location path, else its location text; may be empty
};

// Where the devices come from: the setup API, or a list a test hands in. False when the
// enumeration could not run.
using PortsClassSource = bool (*)(std::vector<SPortsClassDevice>& devices);

// Replaces the setup API as the source of the port list (nullptr: back to it); returns the
// previous source. Wine's setup API lists no ports at all, so the tests under wine give their
// own list here. It changes only what is listed: COM n is opened as \\.\COMn whatever the list.
PortsClassSource SetPortsClassSource(PortsClassSource pSource);

// The list from the source set now (the setup API unless a test gave its own).
bool QueryPortsClass(std::vector<SPortsClassDevice>& devices);

// The setup API's own list; false when the API is missing or failed.
bool ReadPortsClass(std::vector<SPortsClassDevice>& devices);

// The devices that are COM ports: PortName "COM" (any case) followed by digits only. Their device
// path is \\.\COMn, their description the device's own, or "Serial port" when it has none.
std::vector<SPortDevice> SelectComPorts(const std::vector<SPortsClassDevice>& devices);
