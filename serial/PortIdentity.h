#pragma once

#include <string>

// What tells one serial adapter from another whatever COM number or device node it has now.
// On Linux: the USB path (the name udev gives it under /dev/serial/by-path, or the USB device's
// own sysfs name when udev made none) and the adapter's serial number (sysfs, or the name under
// /dev/serial/by-id). On Windows: the setup interface's location of the device, its device
// instance id, and the serial number that the instance id carries.
struct SPortIdentity
{
    std::string strUsbPath;       // where the adapter sits; "" for an on-board port or a pty
    std::string strAdapterSerial; // "" when the adapter reports none
    std::string strInstance;      // Windows: the device instance id; "" on Linux

    // Whether the identity says more than the node's name: only such a device can be found again
    // after it went away.
    bool IsKnown() const { return !strUsbPath.empty() || !strInstance.empty(); }
    bool operator==(const SPortIdentity& other) const
    {
        return strUsbPath == other.strUsbPath && strAdapterSerial == other.strAdapterSerial &&
               strInstance == other.strInstance;
    }
    bool operator!=(const SPortIdentity& other) const { return !(*this == other); }
};

// Reading and finding identities. Serial numbers are no identity on their own: cheap adapters
// often all report the same one, so two adapters are told apart by their path.
//
// Threading: any thread; every call looks at the system afresh.
class CPortIdentity
{
public:
    // The identity of the device that strDevicePath opens (a node, a link to one, \\.\COMn);
    // empty fields for what is not known.
    static SPortIdentity Of(const std::string& strDevicePath);

    // Where the device with this identity is opened now (its COM port's device path), or ""
    // when no present port has it. Only a known identity is ever found.
    static std::string Find(const SPortIdentity& identity);

    // The name under which strDevice (a device with this identity) is opened so that a reopen
    // can never reach another device: on Linux its link under /dev/serial/by-path, which goes
    // with the adapter (a node's name goes to the next adapter plugged in); else strDevice.
    static std::string StablePath(const SPortIdentity& identity, const std::string& strDevice);

    // "usb 1-1.2, serial A1B2C3" for the port list and the views; "" when nothing is known.
    static std::string Describe(const SPortIdentity& identity);
};
