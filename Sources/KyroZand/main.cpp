#include "KyroZandApp.h"
#include "Support/TerminationSignals.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The panels need X11 (key grabs, window states, RandR); on a Wayland desktop they
    // run through XWayland unless the user chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KyroZand"));
    QApplication::setDesktopFileName(QStringLiteral("kyrozand"));

    kyrozand::TerminationSignals signals;
    kyrozand::KyroZandApp zand;
    return zand.run();
}
