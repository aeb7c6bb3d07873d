#include "Shell/ShellTestSupport.h"

#include "DisplayShelfController.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kyrozand;
using namespace kyrozand::testing;

// Runs with Xvfb showing two screens, 1512×982 and 1920×1080 (ctest entry
// shell.two-screens). Qt reports each as a screen of its own, both named "screen".
class TwoScreens : public OwnX11Session {
protected:
    void SetUp() override {
        OwnX11Session::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "needs KYROZAND_SCREENS with two screens";
        UserDefaults::shared().remove(SettingsStore::kShowOnAllDisplays);
        controller_ = std::make_unique<ShelfController>(scheduler_);
        controller_->start();
    }
    void TearDown() override {
        if (controller_)
            controller_->stop();
        controller_.reset();
    }

    DisplayShelfController& panelOn(int screen) const {
        DisplayShelfController* p = controller_->panel(ShelfController::id(QGuiApplication::screens()[screen]));
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // Qt warps the pointer only within the first X screen; xdotool can cross.
    static void pointerTo(int screen) {
        const QRect g = QGuiApplication::screens()[screen]->geometry();
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--screen"),
                                         QString::number(screen), QString::number(g.center().x()),
                                         QString::number(g.bottom() - 5)});
        spin(50);
    }

    ManualScheduler scheduler_;
    std::unique_ptr<ShelfController> controller_;
};

TEST_F(TwoScreens, EachScreenHasItsOwnPanelAtItsTopCentre) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QList<DisplayChoice> displays = controller_->displays();
    ASSERT_EQ(displays.size(), 2);
    // Connector names repeat across X screens; the second screen's key says which one.
    EXPECT_EQ(displays[0].id, QStringLiteral("screen"));
    EXPECT_EQ(displays[1].id, QStringLiteral("screen.1"));
    EXPECT_EQ(displays[1].appearanceID, QStringLiteral("display-screen.1"));
    ASSERT_EQ(controller_->panels().size(), 2u);
    EXPECT_TRUE(waitUntil([&] {
        return panelOn(0).panel()->windowHandle()->isExposed() && panelOn(1).panel()->windowHandle()->isExposed();
    }));
    EXPECT_EQ(panelOn(0).panel()->screen(), screens[0]);
    EXPECT_EQ(panelOn(1).panel()->screen(), screens[1]);
    EXPECT_EQ(panelOn(0).targetFrame(), QRect((1512 - 276) / 2, 0, 276, 28));
    EXPECT_EQ(panelOn(1).targetFrame(), QRect((1920 - 276) / 2, 0, 276, 28));

    // Only the first screen's panel when the setting says so; back on both after.
    SettingsStore::shared().setShowOnAllDisplays(false);
    EXPECT_TRUE(waitUntil([&] { return controller_->panels().size() == 1; }));
    EXPECT_EQ(controller_->panels().front().first, QStringLiteral("screen"));
    EXPECT_EQ(controller_->displays().size(), 2);
    SettingsStore::shared().setShowOnAllDisplays(true);
    EXPECT_TRUE(waitUntil([&] { return controller_->panels().size() == 2; }));
}

TEST_F(TwoScreens, HotKeyOpensThePanelUnderThePointerAndClosesAll) {
    pointerTo(1);
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(waitUntil([&] { return panelOn(1).isExpanded(); }));
    EXPECT_FALSE(panelOn(0).isExpanded());

    pointerTo(0);
    controller_->openAtPointer(QStringLiteral("Tray"), false);
    EXPECT_TRUE(panelOn(0).isExpanded());
    EXPECT_EQ(panelOn(0).tab(), QStringLiteral("Tray"));

    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    EXPECT_TRUE(waitUntil([&] { return !panelOn(0).isExpanded() && !panelOn(1).isExpanded(); }));
}

TEST_F(TwoScreens, EscapeCollapsesOnlyThePanelWithTheKeyboard) {
    controller_->openAll();
    EXPECT_TRUE(panelOn(0).isExpanded());
    EXPECT_TRUE(panelOn(1).isExpanded());
    EXPECT_FALSE(panelOn(0).isKey());
    // The test session's window manager looks after the first X screen only, so the
    // panel that takes the keyboard is that one's.
    controller_->open(ShelfController::id(QGuiApplication::screens()[0]));
    ASSERT_TRUE(waitUntil([&] { return panelOn(0).isKey(); }));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitUntil([&] { return !panelOn(0).isExpanded(); }));
    spin(100);
    EXPECT_TRUE(panelOn(1).isExpanded());
    controller_->collapse();
    EXPECT_FALSE(panelOn(1).isExpanded());
}
