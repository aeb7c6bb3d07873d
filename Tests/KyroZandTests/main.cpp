#include <QApplication>

#include <gtest/gtest.h>

// One QApplication for the whole suite: widgets, timers and D-Bus need it.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
