// tarvold-cli's few needs of Windows beyond the serial port: whether a stream is a console, and
// a trace file that never holds the load up.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "CliPlatform.h"

#include "OsText.h"

#include <fcntl.h>
#include <io.h>
#include <string.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace
{
HANDLE HandleOf(std::FILE* pStream)
{
    const int nFd = pStream != nullptr ? _fileno(pStream) : -1;
    return nFd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(nFd)) : INVALID_HANDLE_VALUE;
}
} // namespace

bool IsTerminal(std::FILE* pStream)
{
    const HANDLE h = HandleOf(pStream);
    DWORD nMode = 0;
    if (h == INVALID_HANDLE_VALUE || ::GetConsoleMode(h, &nMode) == 0)
    {
        return false; // a file, a pipe, or nothing
    }
    if (pStream == stdin)
    {
        return true;
    }
    // The status block is redrawn with escape sequences, which a console draws only with
    // virtual-terminal processing (Windows 10 and later). A console without it gets the plain
    // lines of a log rather than escape codes in its text.
    if ((nMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
    {
        return true;
    }
    return ::SetConsoleMode(h, nMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

STerminalSize TerminalSize(std::FILE* pStream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE h = HandleOf(pStream);
    if (h == INVALID_HANDLE_VALUE || ::GetConsoleScreenBufferInfo(h, &info) == 0)
    {
        return {};
    }
    // The window onto the buffer is what the person sees; the buffer may be wider.
    return {info.srWindow.Right - info.srWindow.Left + 1,
            info.srWindow.Bottom - info.srWindow.Top + 1};
}

std::string HostName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD nSize = sizeof name;
    if (::GetComputerNameA(name, &nSize) == 0)
    {
        return std::string();
    }
    return std::string(name, nSize);
}

std::FILE* OpenTraceFile(const std::string& strPath, std::string& strError)
{
    const HANDLE h = ::CreateFileA(strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        const DWORD nError = ::GetLastError();
        // A named pipe that no program serves is "not found" or "busy" to its client.
        const bool bPipe = _strnicmp(strPath.c_str(), "\\\\.\\pipe\\", 9) == 0;
        strError = bPipe && (nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PIPE_BUSY)
                       ? "no program reads it"
                       : OsText(nError);
        return nullptr;
    }
    if (::GetFileType(h) == FILE_TYPE_PIPE)
    {
        // A full pipe loses trace lines instead of stopping the load in the middle of the image.
        DWORD nMode = PIPE_NOWAIT;
        ::SetNamedPipeHandleState(h, &nMode, nullptr, nullptr);
    }
    const int nFd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (nFd < 0)
    {
        strError = "no file descriptor for it";
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* pFile = _fdopen(nFd, "wb");
    if (pFile == nullptr)
    {
        strError = "no stream for it";
        _close(nFd);
    }
    return pFile;
}

std::string DescribePortMapProblem()
{
    return std::string(); // the ports are Device Manager's; there is no map of this program's own
}

const char* PortHelpText()
{
    return "COM n is the port \\\\.\\COMn; --list-ports shows the ports of Device Manager's\n"
           "\"Ports (COM & LPT)\". Ctrl-Break stops as Ctrl-C does; closing the console window "
           "counts\nas the loss of the terminal (129). TARVOLD_TRACE=1 prints serial errors.";
}

const char* DevicePathExample()
{
    return "COM7 or \\\\.\\COM7";
}
