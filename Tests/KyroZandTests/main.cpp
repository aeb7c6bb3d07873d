#include <QApplication>

#include <gtest/gtest.h>

#include "Plugins/PluginChildWatch.h"

// One QApplication for the whole suite: widgets, timers and D-Bus need it.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Plugins start under their guard, from the build tree's libexec: this program is
    // not where the application is.
    kyrozand::PluginChildWatch::setGuardProgram(KYROZAND_PLUGIN_GUARD);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
