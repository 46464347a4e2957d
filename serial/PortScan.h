#pragma once

#include "PortEnumeration.h"
#include "PortIdentity.h"
#include "PortMap.h"

#include <string>
#include <vector>

// The POSIX work behind the COM port map and the port list, with the file-system roots as
// parameters so that a temporary tree can stand in for /dev and /sys.
//
// Threading: any thread; nothing is kept between calls.

// The entries COM<n> of a TARVOLD_PORTS folder (sub-folders left out), by number, then name.
// False when the folder cannot be read (the list is empty then).
bool ListComPortsInFolder(const std::string& strFolder, std::vector<SComPort>& ports);

class CPortNumbering;

// Where the device nodes and sysfs are; a test lays out a folder like /dev and /sys instead.
struct SPortRoots
{
    std::string strDev = "/dev";
    std::string strSys = "/sys";
};

// Replaces the roots for the whole process and forgets the COM numbers given so far (they
// belong to the other tree). Set before ports are listed (start-up or a test).
void SetPortRoots(const SPortRoots& roots);
SPortRoots GetPortRoots();
// Counts the SetPortRoots calls, so that what was learnt under one tree is dropped under the next.
unsigned PortRootsGeneration();

// The present nodes ttyS<n>, then ttyUSB<n>, then ttyACM<n> under roots.strDev, each family in
// ascending n (gaps skipped, not ending the family), numbered by numbering: at the first listing
// COM1, COM2, ... in that order; later, each device keeps its number and a new one gets the next
// number never given. A device is known by its identity when it has one (so that an adapter
// that comes back under another node gets its number back), else by its node's name. By number.
std::vector<SComPort> ListWineComPorts(const SPortRoots& roots, CPortNumbering& numbering);

// The identity of a device node (as ListWineComPorts finds them, or any path that leads to a
// device): the name under <dev>/serial/by-path whose link leads to the same device, the serial
// number from the USB device above the tty's sysfs entry (<sys>/class/tty/<name>/device), or
// from the name under <dev>/serial/by-id. The tty's name is that of a node directly in
// roots.strDev, else that of the device the path leads to. Never reads above the roots.
SPortIdentity IdentityOfNode(const std::string& strPath, const SPortRoots& roots);

// The entries whose device is present, each described for a person: "Pseudo-terminal - <path>"
// for a pseudo-terminal; otherwise, from the tty's entry under <strSysRoot>/class/tty, the USB
// product string or "Serial port", then " - " and the device path. Left out: entries whose
// target is gone, ttys without a device behind them, and serial ports whose UART type is 0
// (phantom on-board ports). No device is opened.
std::vector<SPortDevice> DescribePresentPorts(const std::vector<SComPort>& ports,
                                              const std::string& strSysRoot);
