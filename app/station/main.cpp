// tarvold-station: the production bench in a window.

#include "ProcessSettings.h"
#include "QtStationWindow.h"
#include "ResultCode.h"
#include "StationCommandLine.h"
#include "StationSetupForm.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Answered on the terminal, without a display.
    SStationOptions options;
    std::string strText;
    const EStationParse parse = ParseStationOptions(argc, argv, options, strText);
    if (parse == EStationParse::Done)
    {
        std::fputs(strText.c_str(), stdout);
        return kExitComplete;
    }
    if (parse == EStationParse::UsageError)
    {
        std::fprintf(stderr, "tarvold-station: %s\n(tarvold-station --help shows the options)\n",
                     strText.c_str());
        return kExitUsage;
    }

    UsePreciseSleeps();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvold station"));
    QApplication::setDesktopFileName(QStringLiteral("tarvold-station"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    CQtStationWindow window(options, EmbeddedImage(), DefaultRecordTarget());
    window.show();
    if (options.bStartNow)
    {
        window.Start(); // what keeps it from starting is shown in its setup
    }
    QApplication::exec();
    return window.ExitCode();
}
