/*
 * Checks the general settings pane against a real panel controller on a two-screen X server. The
 * pane is read through child widgets found by object name, and its buttons are clicked as a user
 * would, so each check covers both the controller's state and the text shown for it. One test
 * builds the pane after the controller starts and the other before. Both stop the controller
 * before it goes out of scope.
 */
#include "Settings/SettingsTestSupport.h"

#include "DisplayShelfController.h"
#include "Settings/GeneralSettingsView.h"

#include <QGuiApplication>
#include <QPushButton>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>

using namespace kyrozand;
using namespace kyrozand::testing;

// Runs with Xvfb showing two screens (ctest entry settings.two-screens): the panel
// controller runs for real and owns the system-wide key.
class SettingsSession : public OwnX11Session {
protected:
    void SetUp() override {
        // The base set-up may skip the test, but a skip only leaves the function that raised it.
        // Without the check below, a skipped test would go on to fail on the screen count.
        OwnX11Session::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "needs KYROZAND_SCREENS with two screens";
    }
    ManualScheduler scheduler_;
};

TEST_F(SettingsSession, GeneralListsEveryDisplayButCountsTheRunningPanels) {
    // Set before the start, so that one panel runs while two displays are listed: two
    // "openDisplay" buttons, but a count of 1.
    SettingsStore::shared().setShowOnAllDisplays(false);
    ShelfController controller(scheduler_);
    controller.start();
    GeneralSettingsView pane(controller, SettingsStore::shared());
    pane.show();
    const QList<QPushButton*> opens = pane.findChildren<QPushButton*>(QStringLiteral("openDisplay"));
    ASSERT_EQ(opens.size(), 2);
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("runningZands"))->text(), QStringLiteral("1"));
    EXPECT_FALSE(pane.findChild<QCheckBox*>(QStringLiteral("showOnAllDisplays"))->isChecked());

    // "Open" on the display without a panel opens nothing.
    opens[1]->click();
    // Fatal on purpose, because front() on an empty list is undefined.
    ASSERT_EQ(controller.panels().size(), 1u);
    EXPECT_FALSE(controller.panels().front().second->isExpanded());
    opens[0]->click();
    EXPECT_TRUE(controller.panels().front().second->isExpanded());

    // The toggle brings the second panel; the count follows the controller.
    pane.findChild<QCheckBox*>(QStringLiteral("showOnAllDisplays"))->click();
    // The wait allows for a second panel that arrives after the click has returned.
    EXPECT_TRUE(waitUntil([&] { return controller.panels().size() == 2; }));
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("runningZands"))->text(), QStringLiteral("2"));
    EXPECT_EQ(pane.findChildren<QPushButton*>(QStringLiteral("openDisplay")).size(), 2);
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("toggleShortcut"))->text(),
              QStringLiteral("Ctrl+Alt+N (system-wide)"));
    controller.stop();
}

TEST_F(SettingsSession, ShortcutHeldByAnotherClientIsShownUnavailable) {
    OtherXClient other;
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(other.connection()), &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> n(xcb_key_symbols_get_keycode(symbols.get(), XK_n),
                                                           &std::free);
    // X lets one client hold a given key and modifier pair, so this grab has to come before
    // start(). The key list was allocated by xcb with malloc, hence std::free.
    ASSERT_TRUE(other.grabKey(n.get()[0], XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    ShelfController controller(scheduler_);
    // Built before start(), so the label checked below has to reflect how the start went.
    GeneralSettingsView pane(controller, SettingsStore::shared());
    controller.start();
    EXPECT_FALSE(controller.shortcutAvailable());
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("toggleShortcut"))->text(),
              QStringLiteral("Unavailable \u2014 Ctrl+Shift+N works inside KyroZand"));
    controller.stop();
}
