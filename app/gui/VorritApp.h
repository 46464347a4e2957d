#pragma once

#include <string>
#include <vector>

// The dialog program from start to end: creates the load state and the main dialog, applies the
// -com option of the command line to the state, runs the dialog modally in a Qt window (Linux) or
// a Win32 dialog (Windows), and when it has ended waits for a load that may still be finishing
// before it destroys the state and the dialog.
//
// Threading: the program's main thread (on Linux after the QApplication has been made).
class CVorritApp
{
public:
    // Linux: the arguments as the process was started (program path first), before Qt took any of
    // its own options out of them.
    CVorritApp(int argc, const char* const* argv);
    // Windows: the raw command line as the process was started (GetCommandLineA), program path
    // first, read as it is rather than rebuilt from arguments.
    explicit CVorritApp(std::string strCommandLine);

    // Runs the tool; returns false, as there is nothing to run after the dialog.
    bool InitInstance();

private:
    std::vector<std::string> m_args; // Linux
    std::string m_strCommandLine;    // Windows
};
