// tarvold-station.exe: the station window on Windows, a GUI-subsystem program (no console window).
#include "Win32Api.h"

#include <shellapi.h>

#include "BuildInfo.h"
#include "ProcessSettings.h"
#include "ResultCode.h"
#include "StationCommandLine.h"
#include "Utf16.h"
#include "Win32StationWindow.h"

#include <exception>
#include <string>
#include <vector>

namespace
{
std::string HelpText()
{
    return std::string("Usage: tarvold-station [-com N ...] [--port PATH ...] [--all-ports]\r\n"
                       "                      [--log FILE] [--reinstall] [--station-name NAME]\r\n"
                       "\r\n"
                       "A production bench in a window: one tile per port, unit after unit, "
                       "each loaded with the\r\n") +
           BuildInfo::kProductName + " firmware " + BuildInfo::kFirmwareVersion +
           " that this program carries, verified and recorded.\r\n"
           "\r\n"
           "  -com N           serve COM port N (as often as there are fixtures)\r\n"
           "  --port PATH      serve the serial device PATH\r\n"
           "  --all-ports      every port of the list, and those that appear later\r\n"
           "  --log FILE       the record (.jsonl or .csv); by default the bench's database\r\n"
           "  --reinstall      load units that already run this version as well\r\n"
           "  --station-name NAME  the bench's name in every entry (default: the PC's name)\r\n"
           "  --help           show this text and exit\r\n"
           "  --version        show the versions and exit\r\n"
           "\r\n"
           "With ports and --log the station starts at once; otherwise the window opens on its\r\n"
           "setup with what was given.\r\n";
}

// A GUI program has no console of its own: its text goes to standard output when that was given
// to it (a file, a pipe), else into a message box.
void ShowText(const std::string& strText, bool bError)
{
    const HANDLE hOut = ::GetStdHandle(bError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD nWritten = 0;
    if (hOut != nullptr && hOut != INVALID_HANDLE_VALUE &&
        ::GetFileType(hOut) != FILE_TYPE_UNKNOWN &&
        ::WriteFile(hOut, strText.data(), static_cast<DWORD>(strText.size()), &nWritten, nullptr) !=
            0)
    {
        return;
    }
    ::MessageBoxW(nullptr, Utf8ToWide(strText).c_str(), L"Tarvold station",
                  static_cast<UINT>(MB_OK) |
                      static_cast<UINT>(bError ? MB_ICONERROR : MB_ICONINFORMATION));
}
} // namespace

int WINAPI WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevious*/, LPSTR /*pszCmdLine*/,
                   int nShow)
{
    // Windows' own rule for the arguments (quotes keep a station's name with spaces whole), as
    // a console program's main() gets them.
    std::vector<std::string> args;
    int nArgs = 0;
    if (wchar_t** ppArgs = ::CommandLineToArgvW(::GetCommandLineW(), &nArgs); ppArgs != nullptr)
    {
        for (int i = 1; i < nArgs; ++i)
        {
            args.push_back(WideToUtf8(ppArgs[i]));
        }
        ::LocalFree(ppArgs);
    }
    for (const std::string& strArg : args)
    {
        if (strArg == "--help" || strArg == "-h")
        {
            ShowText(HelpText(), false);
            return 0;
        }
        if (strArg == "--version")
        {
            ShowText(std::string("tarvold-station ") + BuildInfo::kToolVersion + " (" +
                         BuildInfo::kProductName + " firmware " + BuildInfo::kFirmwareVersion +
                         ")\r\n",
                     false);
            return 0;
        }
    }
    SStationStart start;
    bool bDone = false;
    std::string strText;
    if (!ReadStationCommandLine(args, start, bDone, strText))
    {
        ShowText("tarvold-station: " + strText + "\r\n", true);
        return kExitUsage;
    }
    // A 1 ms timer tick for the paced image streams, for the whole run of the program.
    UsePreciseSleeps();
    try
    {
        CWin32StationWindow window(start.settings, start.bStartNow);
        if (!window.Create(nShow))
        {
            ShowText("tarvold-station: " + window.GetError() + "\r\n", true);
            return kExitFailure;
        }
        return window.Run();
    }
    catch (const std::exception& error)
    {
        ShowText(std::string("Tarvold station stopped: ") + error.what() + "\r\n", true);
        return kExitFailure;
    }
}
