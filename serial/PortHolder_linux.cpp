// Finding the holder of a serial device on Linux: UUCP lock files and /proc/locks.
#include "PortHolder.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
bool IsLiveProcess(int nPid)
{
    if (nPid <= 0)
    {
        return false;
    }
    // EPERM: it lives, under another user.
    return ::kill(nPid, 0) == 0 || errno == EPERM;
}

std::string ProgramOf(int nPid)
{
    std::ifstream comm("/proc/" + std::to_string(nPid) + "/comm");
    std::string strName;
    std::getline(comm, strName);
    return strName.empty() ? std::string("another program") : strName;
}

// The name under which lock files know a device: its path below /dev, with '/' as '_'
// (/dev/ttyUSB0 -> ttyUSB0, /dev/pts/3 -> pts_3). Links (a COM map entry) are followed first.
std::string LockName(const std::string& strDevicePath)
{
    char resolved[PATH_MAX];
    std::string strPath =
        ::realpath(strDevicePath.c_str(), resolved) != nullptr ? resolved : strDevicePath;
    const std::string strDev = "/dev/";
    if (strPath.compare(0, strDev.size(), strDev) == 0)
    {
        strPath.erase(0, strDev.size());
    }
    else if (const std::size_t nSlash = strPath.rfind('/'); nSlash != std::string::npos)
    {
        strPath.erase(0, nSlash + 1);
    }
    for (char& c : strPath)
    {
        if (c == '/')
        {
            c = '_';
        }
    }
    return strPath;
}

// The pid in a lock file: ASCII digits (usually blank-padded to ten places), or the four binary
// bytes of older programs.
int ReadLockPid(const std::string& strFile)
{
    std::ifstream file(strFile, std::ios::binary);
    if (!file)
    {
        return 0;
    }
    const std::string strContent((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    std::istringstream text(strContent);
    long nPid = 0;
    if (text >> nPid && nPid > 0 && nPid <= INT_MAX)
    {
        return static_cast<int>(nPid);
    }
    if (strContent.size() == sizeof(int))
    {
        int nBinary = 0;
        std::memcpy(&nBinary, strContent.data(), sizeof nBinary);
        return nBinary;
    }
    return 0;
}

// The pid of a process holding an flock on the node, from the kernel's lock list.
int FindFlockHolder(const std::string& strDevicePath)
{
    struct stat st;
    if (::stat(strDevicePath.c_str(), &st) != 0)
    {
        return 0;
    }
    std::ifstream locks("/proc/locks");
    std::string strLine;
    while (std::getline(locks, strLine))
    {
        // "1: FLOCK  ADVISORY  WRITE 4711 00:05:6 0 EOF"; a blocked waiter has "->" after the
        // number and is not a holder.
        std::istringstream fields(strLine);
        std::string strNumber, strKind, strAdvice, strAccess, strId;
        int nPid = 0;
        if (!(fields >> strNumber >> strKind) || strKind == "->" || strKind != "FLOCK" ||
            !(fields >> strAdvice >> strAccess >> nPid >> strId))
        {
            continue;
        }
        unsigned nMajor = 0;
        unsigned nMinor = 0;
        unsigned long nInode = 0;
        if (std::sscanf(strId.c_str(), "%x:%x:%lu", &nMajor, &nMinor, &nInode) == 3 &&
            nMajor == major(st.st_dev) && nMinor == minor(st.st_dev) && nInode == st.st_ino &&
            IsLiveProcess(nPid))
        {
            return nPid;
        }
    }
    return 0;
}
} // namespace

bool FindUucpLockHolder(const std::string& strDevicePath,
                        const std::vector<std::string>& lockFolders, SPortHolder& holder)
{
    const std::string strName = "LCK.." + LockName(strDevicePath);
    for (const std::string& strFolder : lockFolders)
    {
        // A lock file that names this process is its own.
        const int nPid = ReadLockPid(strFolder + "/" + strName);
        if (nPid != ::getpid() && IsLiveProcess(nPid))
        {
            holder.nPid = nPid;
            holder.strProgram = ProgramOf(nPid);
            return true;
        }
    }
    return false;
}

bool FindUucpLockHolder(const std::string& strDevicePath, SPortHolder& holder)
{
    return FindUucpLockHolder(strDevicePath, {"/run/lock", "/var/lock"}, holder);
}

bool FindPortHolder(const std::string& strDevicePath, SPortHolder& holder)
{
    if (FindUucpLockHolder(strDevicePath, holder))
    {
        return true;
    }
    const int nPid = FindFlockHolder(strDevicePath);
    if (nPid == 0)
    {
        return false;
    }
    holder.nPid = nPid;
    holder.strProgram = ProgramOf(nPid);
    // Never "another program": the device is open in another of this process's own ports.
    holder.bThisProcess = nPid == ::getpid();
    return true;
}

std::string DescribePortHolder(const SPortHolder& holder)
{
    if (holder.nPid == 0)
    {
        return std::string();
    }
    if (holder.bThisProcess)
    {
        return "held by this program itself";
    }
    return "held by " + holder.strProgram + ", pid " + std::to_string(holder.nPid);
}
