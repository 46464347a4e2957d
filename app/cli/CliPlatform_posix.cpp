#include "CliPlatform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsTerminal(std::FILE* pStream)
{
    const int nFd = pStream != nullptr ? fileno(pStream) : -1;
    return nFd >= 0 && isatty(nFd) != 0;
}

STerminalSize TerminalSize(std::FILE* pStream)
{
    const int nFd = pStream != nullptr ? fileno(pStream) : -1;
    winsize size{};
    if (nFd < 0 || ::ioctl(nFd, TIOCGWINSZ, &size) != 0)
    {
        return {};
    }
    return {size.ws_col, size.ws_row};
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
    {
        return std::string();
    }
    return name;
}

std::FILE* OpenTraceFile(const std::string& strPath, std::string& strError)
{
    // Non-blocking: a pipe without a reader fails at once (ENXIO) instead of hanging in the
    // open, and a full pipe loses trace lines instead of stopping the load in the middle of
    // the image.
    const int nFd = open(strPath.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (nFd < 0)
    {
        // Copied at once, because building the text may itself change errno.
        const int nError = errno;
        strError = nError == ENXIO ? "no program reads it" : std::strerror(nError);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure the descriptor is
    // still ours to close.
    std::FILE* pFile = fdopen(nFd, "w");
    if (pFile == nullptr)
    {
        strError = std::strerror(errno);
        close(nFd);
    }
    return pFile;
}

std::string DescribePortMapProblem()
{
    const char* pszFolder = std::getenv("TARVOLD_PORTS");
    // An empty value counts as unset.
    if (pszFolder == nullptr || pszFolder[0] == '\0')
    {
        return std::string();
    }
    struct stat st;
    std::string strWhy;
    // stat follows links, so a symbolic link to a folder passes as a folder.
    if (::stat(pszFolder, &st) != 0)
    {
        strWhy = errno == ENOENT ? "which does not exist"
                                 : std::string("(") + std::strerror(errno) + ")";
    }
    else if (!S_ISDIR(st.st_mode))
    {
        strWhy = "which is not a folder";
    }
    else if (::access(pszFolder, R_OK | X_OK) != 0)
    {
        // Listing a folder needs read permission, and reaching its entries needs search
        // permission, so both are asked for.
        strWhy = std::string("which cannot be read (") + std::strerror(errno) + ")";
    }
    else
    {
        return std::string();
    }
    return std::string("TARVOLD_PORTS names the port map folder ") + pszFolder + ", " + strWhy +
           ": it is the whole port map, so no port is listed. Unset TARVOLD_PORTS to list this "
           "PC's own ports.";
}

const char* PortHelpText()
{
    return "Ports are named as on Windows (COM1, COM2, ...); --list-ports shows them. "
           "TARVOLD_PORTS=DIR makes\nthe folder DIR (entries COM<n>) the whole port map. "
           "TARVOLD_TRACE=1 prints serial errors.\nCtrl-Z is held off while the device is "
           "being written.";
}

const char* DevicePathExample()
{
    return "/dev/ttyUSB0";
}
