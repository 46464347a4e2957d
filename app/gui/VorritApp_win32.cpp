// The dialog program on Windows: the same start and teardown as on Linux, around the native
// Win32 dialog.
#include "VorritApp.h"

#include "CommandLine.h"
#include "KeepAwake.h"
#include "LoadState.h"
#include "PortEnumeration.h"
#include "VorritDlg.h"
#include "Win32DialogWindow.h"

#include <memory>
#include <utility>

CVorritApp::CVorritApp(std::string strCommandLine)
    : m_strCommandLine(std::move(strCommandLine))
{
}

bool CVorritApp::InitInstance()
{
    auto pState = std::make_unique<CLoadState>();
    auto pDlg = std::make_unique<CVorritDlg>(pState.get());
    // The PC's COM ports, from the setup API.
    pDlg->SetPortSource([](std::vector<SSerInfo>& ports) { BuildPortList(ports); });
    pDlg->SetLoadGuard(CKeepAwake::kReason, &CKeepAwake::Around);

    {
        // The raw line as Windows gives it, read by the same rule as everywhere.
        CCommandLine commandLine(m_strCommandLine);
        ApplyComOption(commandLine, *pState);
    }

    {
        CWin32DialogWindow window;
        pDlg->DoModal(window);
        // Escape and the close box are refused while a load runs, but its worker may still be
        // finishing when the window has closed; the state must outlive it, and the worker's last
        // calls are served by this window's thread meanwhile.
        pDlg->WaitForLoad();
    }
    pState.reset();
    pDlg.reset();
    return false;
}
