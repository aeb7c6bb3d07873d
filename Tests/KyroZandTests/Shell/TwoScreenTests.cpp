#include "Shell/ShellTestSupport.h"

#include "DisplayShelfController.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Settings/GeneralSettingsView.h"
#include "Support/DisplayIdentity.h"
#include "Support/ElidedLabel.h"
#include "Workspace/ModulesDashboardView.h"
#include "Workspace/WorkspaceViews.h"
#include "ZandMenu.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

#include <QAction>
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
        DisplayShelfController* p =
            controller_->panel(ShelfController::id(QGuiApplication::screens()[screen]));
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // Qt warps the pointer only within the first X screen; xdotool can cross.
    static void pointerTo(int screen) {
        const QRect g = QGuiApplication::screens()[screen]->geometry();
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--screen"), QString::number(screen),
             QString::number(g.center().x()), QString::number(g.bottom() - 5)});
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
        return panelOn(0).panel()->windowHandle()->isExposed() &&
               panelOn(1).panel()->windowHandle()->isExposed();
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

// Xvfb's screens report no monitor, so both go by their connector, "screen": each is
// told apart wherever a display is named.
TEST_F(TwoScreens, TwoDisplaysOfOneNameAreToldApart) {
    const QList<DisplayChoice> displays = controller_->displays();
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays[0].name, QStringLiteral("Screen (1)"));
    EXPECT_EQ(displays[1].name, QStringLiteral("Screen (2)"));
    const QList<QScreen*> screens = QGuiApplication::screens();
    EXPECT_EQ(DisplayIdentity::displayName(screens[1]), QStringLiteral("Screen (2)"));
    EXPECT_EQ(panelOn(1).panel()->windowTitle(), QStringLiteral("KyroZand \u2014 Screen (2)"));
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

// Two monitors of one model, as their EDIDs report them (ctest entry shell.two-monitors
// gives Xvfb's outputs the EDID of a "DELL U2720Q" each, serials A1 and B2): named by
// the model and told apart in the menu, the General pane and the customize window.
class TwoMonitors : public OwnX11Session {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_TWO_MONITORS"))
            GTEST_SKIP() << "runs with monitors' EDIDs of its own (ctest -R shell.two-monitors)";
        OwnX11Session::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        controller_ = std::make_unique<ShelfController>(scheduler_);
        controller_->start();
    }
    void TearDown() override {
        if (controller_)
            controller_->stop();
        controller_.reset();
    }

    ManualScheduler scheduler_;
    std::unique_ptr<ShelfController> controller_;
};

TEST_F(TwoMonitors, AreNamedByTheirModelAndToldApartWhereverDisplaysAreNamed) {
    const QStringList expected = {QStringLiteral("DELL U2720Q (1)"), QStringLiteral("DELL U2720Q (2)")};
    const QList<DisplayChoice> displays = controller_->displays();
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ((QStringList{displays[0].name, displays[1].name}), expected);
    EXPECT_NE(displays[0].appearanceID, displays[1].appearanceID);

    ZandMenu menu(*controller_, {});
    QStringList items;
    for (QAction* action : menu.actions())
        items.append(action->text());
    EXPECT_TRUE(items.contains(QStringLiteral("Open on DELL U2720Q (1)"))) << items.join('|').toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("Open on DELL U2720Q (2)"))) << items.join('|').toStdString();

    GeneralSettingsView pane(*controller_, SettingsStore::shared());
    QStringList rows;
    for (ElidedLabel* name : pane.findChildren<ElidedLabel*>(QStringLiteral("displayName")))
        rows.append(name->fullText());
    EXPECT_EQ(rows, expected);

    std::unique_ptr<QWidget> customize(WorkspaceViews::customizeWindow(displays[1].appearanceID, {}));
    auto* workspace = qobject_cast<ModulesDashboardView*>(customize.get());
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->displayName(), expected[1]);
}
