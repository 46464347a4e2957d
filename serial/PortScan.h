#pragma once

#include "PortEnumeration.h"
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

// ttyS0.., ttyUSB0.., ttyACM0.. under strDevRoot numbered from COM1 on, each family counted from
// 0 up to its first missing node.
std::vector<SComPort> ListWineComPorts(const std::string& strDevRoot);

// The entries whose device is present, each described for a person: "Pseudo-terminal - <path>"
// for a pseudo-terminal; otherwise, from the tty's entry under <strSysRoot>/class/tty, the USB
// product string or "Serial port", then " - " and the device path. Left out: entries whose
// target is gone, ttys without a device behind them, and serial ports whose UART type is 0
// (phantom on-board ports). No device is opened.
std::vector<SPortDevice> DescribePresentPorts(const std::vector<SComPort>& ports,
                                              const std::string& strSysRoot);
