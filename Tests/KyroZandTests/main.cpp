#include <QApplication>
#include <QClipboard>

#include <gtest/gtest.h>

#include "Plugins/PluginChildWatch.h"
#include "Support/AccessibleControls.h"

// One QApplication for the whole suite: widgets, timers and D-Bus need it.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // As the program does: scroll areas and buttons described by ours, asked before Qt's.
    kyrozand::AccessibleControls::describeScrollAreas();
    kyrozand::AccessibleControls::describeButtons();
    // Plugins start under their guard, from the build tree's libexec: this program is
    // not where the application is.
    kyrozand::PluginChildWatch::setGuardProgram(KYROZAND_PLUGIN_GUARD);
    // In the X session every entry shares, a copy by a test outside the suites that take
    // turns at the clipboard races its neighbours (see the list file).
    if (!qEnvironmentVariableIsEmpty("KYROZAND_CLIPBOARD_SHARED")) {
        QObject::connect(app.clipboard(), &QClipboard::changed, &app, [](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard && QApplication::clipboard()->ownsClipboard())
                ADD_FAILURE()
                    << "This test took the clipboard in the X session its neighbours share: "
                       "add its suite to the clipboard's suites in Tests/KyroZandTests/CMakeLists.txt.";
        });
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
