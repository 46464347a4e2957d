#pragma once
#include <string>

// Small reads of the device tree (/dev, /sys) that the port listing and the adapters' identities
// both make. Paths are taken as given: the tests lay out their own roots in place of /dev and /sys.
namespace SysFiles
{
// How far up from a tty's device the USB device may lie (port, interface, device; a hub or two
// more for safety).
constexpr int kMaxUsbWalk = 6;

// The path with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& strPath);
bool Exists(const std::string& strPath);
// The last part of a path, and everything before it (empty for a top-level name).
std::string BaseName(const std::string& strPath);
std::string ParentOf(const std::string& strPath);
// The first line of a small sysfs attribute, without trailing white space; empty when unreadable.
std::string ReadAttribute(const std::string& strPath);
} // namespace SysFiles
