// tarvold.exe: the dialog program on Windows, a GUI-subsystem program (no console window).
#include "Win32Api.h"

#include "BuildInfo.h"
#include "CommandLine.h"
#include "ProcessSettings.h"
#include "Utf16.h"
#include "VorritApp.h"

#include <exception>
#include <string>

namespace
{
std::string HelpText()
{
    return std::string("Usage: tarvold [-com N]\r\n"
                       "\r\n"
                       "Installs the ") +
           BuildInfo::kProductName + " firmware " + BuildInfo::kFirmwareVersion +
           " that this program carries into the device behind\r\n"
           "the receiver. Pick the PC's serial port in the window and press Load.\r\n"
           "\r\n"
           "  -com N      offer COM port N in the list (pick it, then press Load)\r\n"
           "  --help      show this text and exit\r\n"
           "  --version   show the versions and exit\r\n"
           "\r\n"
           "The list shows the ports of Device Manager's \"Ports (COM & LPT)\" class; COM N is\r\n"
           "opened as \\\\.\\COMN.\r\n";
}

std::string VersionText()
{
    return std::string("tarvold ") + BuildInfo::kToolVersion + " (" + BuildInfo::kProductName +
           " firmware " + BuildInfo::kFirmwareVersion + ")\r\n";
}

// A GUI program has no console of its own. Its text goes to standard output when that was given
// to it (redirected to a file or a pipe: scripts and packaging read it there), else to the console
// of the program that started it (a command prompt), else into a message box (started from the
// desktop).
void ShowText(const std::string& strText)
{
    const HANDLE hOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD nWritten = 0;
    if (hOut != nullptr && hOut != INVALID_HANDLE_VALUE &&
        ::GetFileType(hOut) != FILE_TYPE_UNKNOWN &&
        ::WriteFile(hOut, strText.data(), static_cast<DWORD>(strText.size()), &nWritten, nullptr) !=
            0)
    {
        return;
    }
    if (::AttachConsole(ATTACH_PARENT_PROCESS) != 0)
    {
        const HANDLE hConsole = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
        if (hConsole != INVALID_HANDLE_VALUE)
        {
            const std::wstring strWide = Utf8ToWide("\r\n" + strText);
            ::WriteConsoleW(hConsole, strWide.data(), static_cast<DWORD>(strWide.size()), &nWritten,
                            nullptr);
            ::CloseHandle(hConsole);
            ::FreeConsole();
            return;
        }
        ::FreeConsole();
    }
    ::MessageBoxW(nullptr, Utf8ToWide(strText).c_str(), L"Tarvold", MB_OK | MB_ICONINFORMATION);
}
} // namespace

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevious*/, LPSTR /*pszCmdLine*/,
                   int /*nShow*/)
{
    // The raw line as Windows gives it (the program's path first).
    const std::string strCommandLine = ::GetCommandLineA();
    const CCommandLine commandLine(strCommandLine);
    const std::vector<std::string>& tokens = commandLine.GetTokens();
    for (std::size_t i = 1; i < tokens.size(); ++i)
    {
        if (tokens[i] == "--help")
        {
            ShowText(HelpText());
            return 0;
        }
        if (tokens[i] == "--version")
        {
            ShowText(VersionText());
            return 0;
        }
    }

    // A 1 ms timer tick for the paced image stream, for the whole run of the program.
    UsePreciseSleeps();
    try
    {
        CVorritApp app(strCommandLine);
        app.InitInstance();
    }
    catch (const std::exception& error)
    {
        ::MessageBoxW(nullptr, Utf8ToWide(std::string("Tarvold stopped: ") + error.what()).c_str(),
                      L"Tarvold", MB_OK | MB_ICONERROR);
        return 1;
    }
    return 0;
}
