// What wine can show of the end of a session during a load: run in a wine prefix of its own by
// end_session_under_wine.sh, this program holds the machine up as a load does, with tarvold-cli's
// hidden session window and the dialog's window (the session's end blocked, as during a load),
// and has wine end the session (wineboot --end-session) twice: during the load, when both windows
// refuse, and after it, when the session ends and the program is told to stop. It says what
// happened on standard output, one line each; the script reads them.
#include "Win32Api.h"

#include "DialogHandler.h"
#include "KeepAwake.h"
#include "SessionEndWindow.h"
#include "Win32DialogWindow.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{
class CQuietHandler : public cDialogHandler
{
public:
    bool OnInitDialog(cDialogWindow&) override { return true; }
    void OnCommand(int, EControlNotify) override {}
    void OnTimer(int) override {}
    void OnCancel() override {}
};

// Runs "wineboot --end-session" and serves this thread's windows until it ends or hEvent is set;
// wineboot's exit code, or -1 when it did not end (hEvent came first).
int EndSession(HANDLE hEvent)
{
    wchar_t commandLine[] = L"wineboot.exe --end-session";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process) == 0)
    {
        std::printf("wineboot could not be started (error %lu)\n", ::GetLastError());
        return -2;
    }
    ::CloseHandle(process.hThread);
    const HANDLE handles[] = {process.hProcess, hEvent};
    int nExit = -1;
    for (;;)
    {
        const DWORD nWait = ::MsgWaitForMultipleObjects(2, handles, FALSE, 60000, QS_ALLINPUT);
        if (nWait == WAIT_OBJECT_0)
        {
            DWORD nCode = 0;
            ::GetExitCodeProcess(process.hProcess, &nCode);
            nExit = static_cast<int>(nCode);
            break;
        }
        if (nWait != WAIT_OBJECT_0 + 2)
        {
            break; // the program was told to stop, or a minute went by
        }
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0)
        {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    ::CloseHandle(process.hProcess);
    return nExit;
}
} // namespace

int main()
{
    const HANDLE hStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto pSessionWindow = std::make_unique<CSessionEndWindow>([hStop] {
        std::printf("the session ends: the program was told to stop\n");
        std::fflush(stdout);
        ::SetEvent(hStop);
    });
    CQuietHandler handler;
    CWin32DialogWindow dialog;
    if (!pSessionWindow->IsRunning())
    {
        std::printf("the session window could not be made\n");
        return 1;
    }
    if (!dialog.Create(handler))
    {
        std::printf("the dialog could not be made (error %lu)\n", ::GetLastError());
        return 1;
    }

    {
        const CKeepAwake load;
        dialog.BlockSessionEnd(CKeepAwake::kReason);
        const int nExit = EndSession(hStop);
        std::printf("during a load: wineboot exit %d, %s\n", nExit,
                    ::WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0
                        ? "the program was told to stop"
                        : "the end of the session was refused");
        dialog.BlockSessionEnd(std::string());
    }
    std::fflush(stdout);

    // After the load the session may end: the program stops as on the loss of its console, and
    // ends by itself while wine waits for it.
    const int nExit = EndSession(hStop);
    std::printf("after the load: wineboot %s\n",
                nExit == -1 ? "waits while the program ends" : "ended first");
    std::fflush(stdout);
    dialog.Destroy();
    pSessionWindow.reset();
    return 0;
}
