#pragma once

#include <string>
#include <vector>

// Who holds a serial device, so that "the port is busy" can name the program to close.
//
// Threading: any thread; every call looks at the system afresh and keeps nothing.

struct SPortHolder
{
    int nPid = 0;
    std::string strProgram;    // the program's own name, as the process list shows it
    bool bThisProcess = false; // the holder is this very process (another of its own ports)
};

// A live process other than this one that holds the device through a UUCP lock file
// ("LCK..<name>" in /run/lock or /var/lock, the convention of serial terminal programs). Such a
// program may not lock the device itself, so a lock file alone makes the port busy. Stale files
// (their process is gone) do not count. strLockFolders replaces the usual folders (tests).
bool FindUucpLockHolder(const std::string& strDevicePath, SPortHolder& holder);
bool FindUucpLockHolder(const std::string& strDevicePath,
                        const std::vector<std::string>& lockFolders, SPortHolder& holder);

// A process that holds the device: another one through a UUCP lock file, or any one (this one
// included, then with bThisProcess) through a lock on the device node (the kernel's lock list).
// False when none can be named.
bool FindPortHolder(const std::string& strDevicePath, SPortHolder& holder);

// "held by <program>, pid <n>"; "held by this program itself" for this process; empty for an
// empty holder.
std::string DescribePortHolder(const SPortHolder& holder);
