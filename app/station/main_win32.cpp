// tarvold-station.exe: the station window on Windows, a GUI-subsystem program (no console window).
#include "Win32Api.h"

#include <shellapi.h>

#include "ProcessSettings.h"
#include "ResultCode.h"
#include "StationCommandLine.h"
#include "StationSetupForm.h"
#include "Utf16.h"
#include "Win32StationWindow.h"

#include <exception>
#include <string>
#include <vector>

namespace
{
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
    // The station window's own options, read as tarvold-cli --station reads them.
    std::vector<const char*> argv{"tarvold-station"};
    for (const std::string& strArg : args)
    {
        argv.push_back(strArg.c_str());
    }
    SStationOptions options;
    std::string strText;
    const EStationParse parse =
        ParseStationOptions(static_cast<int>(argv.size()), argv.data(), options, strText);
    if (parse == EStationParse::Done)
    {
        ShowText(strText, false);
        return kExitComplete;
    }
    if (parse == EStationParse::UsageError)
    {
        ShowText("tarvold-station: " + strText +
                     "\r\n(tarvold-station --help shows the options)\r\n",
                 true);
        return kExitUsage;
    }
    // A 1 ms timer tick for the paced image streams, for the whole run of the program.
    UsePreciseSleeps();
    try
    {
        CWin32StationWindow window(options, DefaultRecordTarget());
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
