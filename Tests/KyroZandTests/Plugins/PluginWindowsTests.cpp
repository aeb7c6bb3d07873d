/*
 * Exercises zand::PluginWindows on a live desktop session. One test follows a single id through
 * repeated show calls and a user's close; the other checks that close and closeAll drop windows
 * from the registry. Each show call passes a factory building a label with its own text, so the
 * visible text tells which call supplied the content.
 */
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "Shell/ShellTestSupport.h"
#include "zand/widgets/PluginWindows.h"

namespace kyrozand {
namespace {

QLabel* label(const QString& text) {
    return new QLabel(text);
}

// The content on show (a replaced one may linger hidden until deleted).
QString shownText(QWidget* window) {
    // isVisibleTo ignores whether the window itself is on screen, so a hidden window still yields
    // its text; with no visible label the result is a null string.
    for (auto* l : window->findChildren<QLabel*>())
        if (l->isVisibleTo(window))
            return l->text();
    return QString();
}

class PluginWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unset and set-but-empty both count as absent, and a skip here keeps the test body from
        // running.
        if (qgetenv("KYROZAND_PLUGIN_WINDOWS_SESSION").isEmpty())
            GTEST_SKIP() << "closes windows through the window manager (ctest -R plugin-kit.windows)";
    }

    // Closes the window as a user does: the window manager's close key on it.
    static void closeAsUser(QWidget* window) {
        const QString id = QString::number(window->winId());
        // The key press goes to whichever window has focus, so --sync waits for activation first;
        // otherwise alt+F4 could close something else.
        testing::run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        testing::run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")});
        // A timeout returns only from this helper, and the calling test carries on.
        ASSERT_TRUE(testing::waitUntil([&] { return !window->isVisible(); }));
    }
};

} // namespace

TEST_F(PluginWindowsTest, OneWindowPerIdKeptThroughAUserClose) {
    zand::PluginWindows windows;
    windows.show("settings", QStringLiteral("First"), QSize(420, 300),
                 [] { return label(QStringLiteral("one")); });
    QWidget* window = windows.window("settings");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kyrozand::testing::entryMsLeft()));
    const QRect free = window->screen()->availableGeometry();
    EXPECT_EQ(window->size(), QSize(420, 300));
    // Allows 2 pixels for rounding: on a free area 1920 wide from x = 0, both centres come to 959
    // when the window starts at 750.
    EXPECT_LE(std::abs(window->geometry().center().x() - free.center().x()), 2);

    windows.show("settings", QStringLiteral("Second"), QSize(800, 600),
                 [] { return label(QStringLiteral("two")); });
    QApplication::processEvents();
    EXPECT_EQ(windows.window("settings"), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Second"));
    EXPECT_EQ(shownText(window), QStringLiteral("two"));
    // The 800x600 request is ignored because the id already has a window.
    EXPECT_EQ(window->size(), QSize(420, 300));

    window->resize(500, 320);
    ASSERT_TRUE(testing::waitUntil([&] { return window->size() == QSize(500, 320); }));
    closeAsUser(window);
    EXPECT_EQ(windows.window("settings"), window); // hidden, still registered
    windows.show("settings", QStringLiteral("Third"), QSize(300, 200),
                 [] { return label(QStringLiteral("three")); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(window->size(), QSize(500, 320));
    EXPECT_EQ(shownText(window), QStringLiteral("three"));
}

TEST_F(PluginWindowsTest, CloseLetsTheWindowGo) {
    zand::PluginWindows windows;
    windows.close("never");
    windows.closeAll();
    windows.show("a", QStringLiteral("A"), QSize(300, 200), [] { return label(QStringLiteral("a")); });
    windows.show("b", QStringLiteral("B"), QSize(300, 200), [] { return label(QStringLiteral("b")); });
    // QPointer turns null once the widget is destroyed, so deletion can be observed without
    // touching freed memory.
    QPointer<QWidget> first = windows.window("a");
    windows.close("a");
    EXPECT_EQ(windows.window("a"), nullptr);
    ASSERT_TRUE(testing::waitUntil([&] {
        // Delivers deleteLater requests explicitly, as processEvents alone may leave them queued
        // here.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
    // After close the id starts afresh, so this size does apply.
    windows.show("a", QStringLiteral("A"), QSize(360, 240), [] { return label(QStringLiteral("again")); });
    EXPECT_EQ(windows.window("a")->size(), QSize(360, 240));
    windows.closeAll();
    EXPECT_EQ(windows.window("a"), nullptr);
    EXPECT_EQ(windows.window("b"), nullptr);
}

} // namespace kyrozand
