// tarvold: the dialog program.

#include "BuildInfo.h"
#include "ProcessSettings.h"
#include "VorritApp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace
{
// The two names at the end fill the %s marks in order: product, then firmware version.
void PrintHelp()
{
    std::printf("Usage: tarvold [-com N]\n"
                "\n"
                "Installs the %s firmware %s that this program carries into the device behind\n"
                "the receiver. Pick the PC's serial port in the window and press Load.\n"
                "\n"
                "  -com N      offer COM port N in the list (pick it, then press Load)\n"
                "  --help      show this text and exit\n"
                "  --version   show the versions and exit\n"
                "\n"
                "COM port numbers: when the environment variable TARVOLD_PORTS names a folder,\n"
                "its entries COM<n> (links to device nodes) are the ports; otherwise /dev/ttyS*,\n"
                "then /dev/ttyUSB*, then /dev/ttyACM* take COM1, COM2, ... in order.\n",
                BuildInfo::kProductName, BuildInfo::kFirmwareVersion);
}
} // namespace

int main(int argc, char* argv[])
{
    // Answered on the terminal, without a display; any other argument is the dialog's to read.
    for (int i = 1; i < argc; ++i)
    {
        // Arguments are taken in order, so with both options given the first one decides.
        if (std::strcmp(argv[i], "--help") == 0)
        {
            PrintHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0)
        {
            std::printf("tarvold %s (%s firmware %s)\n", BuildInfo::kToolVersion,
                        BuildInfo::kProductName, BuildInfo::kFirmwareVersion);
            return 0;
        }
    }

    UsePreciseSleeps();
    // The command line as started: QApplication removes the options it understands from argv.
    CVorritApp app(argc, argv);
    // The QApplication must exist before InitInstance creates the window. It may change argc and
    // argv freely, since app has already copied the arguments into its own strings.
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvold"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    // No qapp.exec() is needed: InitInstance runs the dialog modally and returns after the window
    // has closed and the load has been waited for. Its false is the normal ending, so the exit
    // status is 0 either way.
    app.InitInstance();
    return 0;
}
