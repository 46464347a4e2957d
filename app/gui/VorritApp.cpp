#include "VorritApp.h"

#include "CommandLine.h"
#include "KeepAwake.h"
#include "LoadState.h"
#include "PortEnumeration.h"
#include "QtDialogWindow.h"
#include "VorritDlg.h"

#include <memory>

CVorritApp::CVorritApp(int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i)
    {
        m_args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
}

bool CVorritApp::InitInstance()
{
    auto pState = std::make_unique<CLoadState>();
    auto pDlg = std::make_unique<CVorritDlg>(pState.get());
    pDlg->SetPortSource([](std::vector<SSerInfo>& ports) { BuildPortList(ports); });
    pDlg->SetLoadGuard(CKeepAwake::kReason, &CKeepAwake::Around);

    {
        std::vector<const char*> argv;
        for (const std::string& strArg : m_args)
        {
            argv.push_back(strArg.c_str());
        }
        CCommandLine commandLine(static_cast<int>(argv.size()), argv.data());
        ApplyComOption(commandLine, *pState);
    }

    CQtDialogWindow window;
    pDlg->DoModal(window);

    // Escape and the close box are refused while a load runs, but its worker may still be
    // finishing when the window has closed; the state must outlive it.
    pDlg->WaitForLoad();
    pState.reset();
    pDlg.reset();
    return false;
}
