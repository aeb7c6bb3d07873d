#include "Settings/SettingsTestSupport.h"

#include "Settings/GeneralSettingsView.h"
#include "Settings/LayoutSettingsView.h"
#include "Settings/LiveActivitySettingsView.h"
#include "Stall/StallKit.h"
#include "Support/LogCapture.h"
#include "Support/SystemTray.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QSystemTrayIcon>

using namespace kyrozand;
using namespace kyrozand::settingstest;

namespace {

using kyrozand::testing::waitUntil;
using GeneralPaneTest = SettingsFixture;

TEST_F(GeneralPaneTest, BehaviorControlsWriteTheStoreAndFollowIt) {
    GeneralSettingsView pane(*controller, settings);
    pane.show();
    auto* hover = find<QCheckBox>(&pane, QStringLiteral("openOnHover"));
    auto* delay = find<QSlider>(&pane, QStringLiteral("hoverDelay"));
    auto* delayText = find<QLabel>(&pane, QStringLiteral("hoverDelayText"));
    EXPECT_TRUE(hover->isChecked());
    EXPECT_EQ(delayText->text(), QStringLiteral("0.1s"));
    // Showing the stored values wrote nothing.
    EXPECT_FALSE(defaults.contains(SettingsStore::kHoverDelay));

    delay->setValue(GeneralSettingsView::delaySteps);
    EXPECT_EQ(defaults.number(SettingsStore::kHoverDelay), 1.0);
    EXPECT_EQ(delayText->text(), QStringLiteral("1.0s"));
    delay->setValue(437);
    EXPECT_DOUBLE_EQ(*defaults.number(SettingsStore::kHoverDelay), 0.437);
    settings.setHoverDelay(0);
    EXPECT_EQ(delayText->text(), QStringLiteral("0.0s"));
    EXPECT_EQ(delay->value(), 0);

    // The delay row goes with "Open on hover" and the delay stays stored.
    hover->click();
    EXPECT_EQ(defaults.boolean(SettingsStore::kOpenOnHover), false);
    EXPECT_FALSE(delay->isVisibleTo(&pane));
    settings.setHoverDelay(0.6);
    hover->click();
    EXPECT_TRUE(delay->isVisibleTo(&pane));
    EXPECT_EQ(delayText->text(), QStringLiteral("0.6s"));

    // Nothing on a Linux desktop gives haptic feedback: no switch is offered for it.
    EXPECT_EQ(pane.findChild<QCheckBox*>(QStringLiteral("hapticFeedback")), nullptr);
    for (const QCheckBox* box : pane.findChildren<QCheckBox*>())
        EXPECT_FALSE(box->text().contains(QStringLiteral("aptic"))) << box->text().toStdString();
    find<QCheckBox>(&pane, QStringLiteral("showOnAllDisplays"))->click();
    EXPECT_EQ(defaults.boolean(SettingsStore::kShowOnAllDisplays), false);
    settings.setShowOnAllDisplays(true);
    EXPECT_TRUE(find<QCheckBox>(&pane, QStringLiteral("showOnAllDisplays"))->isChecked());
}

TEST_F(GeneralPaneTest, WrongTypedValuesShowTheDefaults) {
    defaults.setText(SettingsStore::kOpenOnHover, QStringLiteral("yes"));
    defaults.setText(SettingsStore::kHoverDelay, QStringLiteral("0.7"));
    GeneralSettingsView pane(*controller, settings);
    EXPECT_TRUE(find<QCheckBox>(&pane, QStringLiteral("openOnHover"))->isChecked());
    EXPECT_EQ(find<QLabel>(&pane, QStringLiteral("hoverDelayText"))->text(), QStringLiteral("0.1s"));
    EXPECT_EQ(defaults.text(SettingsStore::kHoverDelay), QStringLiteral("0.7"));
}

TEST_F(GeneralPaneTest, DisplaysAreListedWhatTheControllerKeeps) {
    GeneralSettingsView pane(*controller, settings);
    const int screens = static_cast<int>(controller->displays().size());
    ASSERT_GE(screens, 1);
    EXPECT_EQ(pane.findChildren<QPushButton*>(QStringLiteral("openDisplay")).size(), screens);
    EXPECT_EQ(find<QLabel>(&pane, QStringLiteral("runningZands"))->text(), QStringLiteral("0"));
    // The rows follow the controller: a rebuild lists them again, once each.
    controller->setEnabled(false);
    EXPECT_EQ(pane.findChildren<QPushButton*>(QStringLiteral("openDisplay")).size(), screens);
    EXPECT_EQ(find<QLabel>(&pane, QStringLiteral("version"))->text(), QStringLiteral("0.1.0"));
    EXPECT_EQ(GeneralSettingsView::shortcutText(true), QStringLiteral("Ctrl+Alt+N (system-wide)"));
    EXPECT_EQ(find<QLabel>(&pane, QStringLiteral("toggleShortcut"))->text(),
              GeneralSettingsView::shortcutText(controller->shortcutAvailable()));
}

TEST_F(GeneralPaneTest, LaunchAtLoginShowsWhatReallyHolds) {
    GeneralSettingsView pane(*controller, settings);
    auto* toggle = find<QCheckBox>(&pane, QStringLiteral("launchAtLogin"));
    pane.show();
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(QFile::exists(autostartPath()));
    toggle->click();
    EXPECT_FALSE(QFile::exists(autostartPath()));

    // Enabled elsewhere: shown when the pane comes on screen again.
    ASSERT_FALSE(loginItem.setEnabled(true).has_value());
    pane.hide();
    pane.show();
    EXPECT_TRUE(toggle->isChecked());
    ASSERT_FALSE(loginItem.setEnabled(false).has_value());
    pane.hide();
    pane.show();
    EXPECT_FALSE(toggle->isChecked());
}

// The switch is on only while the autostart entry starts this program. For an entry of
// anything else it is off, the line beside it (and the switch's description, for a
// screen reader) says what that entry starts, and switching it on replaces that entry
// and no other: one that changed behind the pane's back is left alone.
TEST_F(GeneralPaneTest, LaunchAtLoginSaysWhatAnotherEntryStartsAndReplacesOnlyThatOne) {
    const QString copy = dir.filePath(QStringLiteral("build/bin/KyroZand"));
    QDir().mkpath(QFileInfo(copy).path());
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const auto write = [this](const QString& exec) {
        QDir().mkpath(QFileInfo(autostartPath()).path());
        QFile file(autostartPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("[Desktop Entry]\nType=Application\nName=KyroZand\nExec=" + exec + "\n").toUtf8());
    };
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    const struct {
        const char* name;
        QString exec;
        bool on;
        QString line;
    } cases[] = {
        {"ours", QStringLiteral("\"/usr/bin/KyroZand\""), true, QString()},
        {"the build folder's copy", copy, false,
         QStringLiteral(
             "The autostart entry kyrozand.desktop starts %1, not this copy of KyroZand. Switching "
             "this on replaces it.")
             .arg(copy)},
        {"a removed prefix", QStringLiteral("/opt/gone/bin/KyroZand"), false,
         QStringLiteral(
             "The autostart entry kyrozand.desktop starts /opt/gone/bin/KyroZand, which is not there "
             "any more. Switching this on replaces it.")},
        {"a program that is not installed", QStringLiteral("no-such-kyrozand-helper --start"), false,
         QStringLiteral("The autostart entry kyrozand.desktop starts no-such-kyrozand-helper, which is not "
                        "installed. Switching this on replaces it.")},
        {"another program", QStringLiteral("sh -c true"), false,
         QStringLiteral(
             "The autostart entry kyrozand.desktop starts %1, not this copy of KyroZand. Switching "
             "this on replaces it.")
             .arg(sh)},
    };
    GeneralSettingsView pane(*controller, settings);
    auto* toggle = find<QCheckBox>(&pane, QStringLiteral("launchAtLogin"));
    auto* line = find<QLabel>(&pane, QStringLiteral("loginEntryNote"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.exec);
        pane.hide();
        pane.show();
        EXPECT_EQ(toggle->isChecked(), c.on);
        EXPECT_EQ(line->isVisible(), !c.line.isEmpty());
        EXPECT_EQ(line->text(), c.line);
        EXPECT_EQ(toggle->accessibleDescription(), c.line);
    }

    // Switched off over an entry the user wrote for this program: kept, with the desktop
    // told to skip it; switched on again, as it was.
    write(QStringLiteral("/usr/bin/KyroZand"));
    pane.hide();
    pane.show();
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(settings.launchAtLoginEntry().state, LoginItem::Entry::State::oursSwitchedOff);
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(line->isVisible());
    // The entry the program wrote itself: removed.
    QFile::remove(autostartPath());
    pane.hide();
    pane.show();
    toggle->click();
    ASSERT_TRUE(QFile::exists(autostartPath()));
    toggle->click();
    EXPECT_FALSE(QFile::exists(autostartPath()));

    // Switched on over the copy's entry the pane told of: replaced by ours.
    write(copy);
    pane.hide();
    pane.show();
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_FALSE(line->isVisible());

    // Switched on over an entry that changed after the pane showed another: left alone,
    // and the pane now tells of the new one.
    write(copy);
    pane.hide();
    pane.show();
    write(QStringLiteral("/opt/gone/bin/KyroZand"));
    QFile changed(autostartPath());
    ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
    const QByteArray before = changed.readAll();
    changed.close();
    LogCapture log;
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
    EXPECT_EQ(changed.readAll(), before);
    EXPECT_TRUE(line->text().contains(QStringLiteral("/opt/gone/bin/KyroZand")))
        << line->text().toStdString();
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();

    // Changed again while the window stays open: the user coming back to the window is
    // told of the entry as it is now, and switching on replaces that one.
    write(QStringLiteral("sh -c true"));
    QEvent activated(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&pane, &activated);
    EXPECT_TRUE(line->text().contains(sh)) << line->text().toStdString();
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(settings.launchAtLogin());
}

// A click that changes nothing is not shown as done and says why beside the switch; a
// folder where the entry goes is told before the click, and kept.
TEST_F(GeneralPaneTest, AFailedLaunchAtLoginChangeIsNotShownAsDoneAndSaysWhy) {
    const QString folderLine =
        QStringLiteral("A folder named kyrozand.desktop stands where the autostart entry goes: KyroZand "
                       "cannot start at login until the folder is moved or renamed.");
    const struct {
        const char* name;
        bool folder; // else a file where the autostart folder belongs: no entry can be made, even by root
        bool link;   // the folder reached through a link named kyrozand.desktop
    } cases[] = {
        {"no autostart folder", false, false}, {"a folder", true, false}, {"a link to a folder", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.path() + QStringLiteral("/autostart")).removeRecursively();
        QFile::remove(dir.path() + QStringLiteral("/autostart"));
        if (!c.folder) {
            QFile blocker(dir.path() + QStringLiteral("/autostart"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        } else if (c.link) {
            ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/elsewhere")));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(autostartPath()).path()));
            ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/elsewhere"), autostartPath()));
        } else {
            ASSERT_TRUE(QDir().mkpath(autostartPath()));
        }
        GeneralSettingsView pane(*controller, settings);
        pane.show();
        auto* toggle = find<QCheckBox>(&pane, QStringLiteral("launchAtLogin"));
        auto* line = find<QLabel>(&pane, QStringLiteral("loginEntryNote"));
        EXPECT_EQ(line->text().toStdString(), (c.folder ? folderLine : QString()).toStdString());
        EXPECT_EQ(line->isVisible(), c.folder);
        LogCapture log;
        toggle->click();
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(settings.launchAtLogin());
        const auto failures = std::count_if(log.lines().begin(), log.lines().end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("KyroZand: launch-at-login toggle failed: "));
        });
        EXPECT_EQ(failures, 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(line->isVisible());
        EXPECT_TRUE(line->text().startsWith(QStringLiteral("Launch at login could not be switched on. ")))
            << line->text().toStdString();
        EXPECT_EQ(toggle->accessibleDescription(), line->text());
        if (c.folder) {
            EXPECT_EQ(line->text(), QStringLiteral("Launch at login could not be switched on. The autostart "
                                                   "entry %1 is a folder, not a file; it is left as it is.")
                                        .arg(autostartPath()));
            EXPECT_TRUE(QFileInfo(autostartPath()).isDir());
            EXPECT_EQ(QFileInfo(autostartPath()).isSymLink(), c.link);
            // Off over the folder is what holds already: nothing to say, nothing touched.
            EXPECT_FALSE(settings.setLaunchAtLogin(false).has_value());
            EXPECT_TRUE(QFileInfo(autostartPath()).isDir());
            // Looked at again: the folder is told as before the click.
            pane.hide();
            pane.show();
            EXPECT_EQ(line->text(), folderLine);
        }
    }
}

// These tests run from the build folder, and the test session shows no system tray.
TEST_F(GeneralPaneTest, SaysBesideTheSwitchWhenRunFromABuildFolderAndOnceWhenThereIsNoTray) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    GeneralSettingsView pane(*controller, settings);
    pane.resize(640, 700);
    pane.show();
    auto* toggle = find<QCheckBox>(&pane, QStringLiteral("launchAtLogin"));
    auto* notInstalled = find<QLabel>(&pane, QStringLiteral("notInstalledNote"));
    ASSERT_NE(notInstalled, nullptr);
    EXPECT_TRUE(notInstalled->isVisible());
    EXPECT_EQ(notInstalled->text(), GeneralSettingsView::notInstalledText());
    // Beside the switch: in its row.
    EXPECT_EQ(notInstalled->parentWidget(), toggle->parentWidget());
    // Said once the session's tray (none) has answered.
    const QList<QLabel*> trayNotes = pane.findChildren<QLabel*>(QStringLiteral("noSystemTrayNote"));
    ASSERT_EQ(trayNotes.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return trayNotes.front()->isVisible(); })) << "no tray was never said";
    EXPECT_EQ(trayNotes.front()->text(), GeneralSettingsView::noSystemTrayText());
    EXPECT_FALSE(find<QLabel>(&pane, QStringLiteral("systemTrayWaitsNote"))->isVisible());
}

// While the system tray's watcher does not answer, the pane says that the icon waits for
// it and where its menu is meanwhile; once a watcher answers with its tray, nothing.
TEST_F(GeneralPaneTest, SaysWhatWaitsWhileTheSystemTrayDoesNotAnswer) {
    QTemporaryDir folder;
    kyrozand::testing::PrivateBus bus(folder.path(), QStringLiteral("session-bus"));
    ASSERT_TRUE(bus.running());
    auto stalled =
        kyrozand::testing::StallPeer::bus(bus.address(), {QStringLiteral("org.kde.StatusNotifierWatcher")});
    ASSERT_TRUE(stalled->ready());
    const QString connection = QStringLiteral("settings-system-tray");
    SystemTray tray(QDBusConnection::connectToBus(bus.address(), connection));
    {
        GeneralSettingsView pane(*controller, settings, tray);
        pane.show();
        auto* waits = find<QLabel>(&pane, QStringLiteral("systemTrayWaitsNote"));
        auto* none = find<QLabel>(&pane, QStringLiteral("noSystemTrayNote"));
        // Asked, and not known yet: nothing is said.
        EXPECT_FALSE(waits->isVisible());
        EXPECT_FALSE(none->isVisible());
        ASSERT_TRUE(waitUntil([&] { return waits->isVisible(); })) << "the waiting tray was never said";
        EXPECT_EQ(waits->text(), GeneralSettingsView::systemTrayWaitsText());
        EXPECT_FALSE(none->isVisible());
        EXPECT_FALSE(tray.hasTray());

        stalled.reset();
        auto watcher = kyrozand::testing::StallPeer::watcher(bus.address());
        ASSERT_TRUE(watcher->ready());
        ASSERT_TRUE(waitUntil([&] { return tray.state() == SystemTray::State::answered; }));
        EXPECT_TRUE(tray.hasTray());
        EXPECT_FALSE(waits->isVisible());
        EXPECT_FALSE(none->isVisible());
    }
    QDBusConnection::disconnectFromBus(connection);
}

using LayoutPaneTest = SettingsFixture;

TEST_F(LayoutPaneTest, TabTogglesRewriteTheVisibleTabs) {
    LayoutSettingsView pane(settings);
    auto* zand = find<QCheckBox>(&pane, QStringLiteral("tab.Zand"));
    auto* tray = find<QCheckBox>(&pane, QStringLiteral("tab.Tray"));
    auto* automations = find<QCheckBox>(&pane, QStringLiteral("tab.Automations"));
    for (QCheckBox* box : pane.findChildren<QCheckBox*>())
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    EXPECT_FALSE(zand->isEnabled());

    tray->click();
    EXPECT_EQ(defaults.text(SettingsStore::kVisibleTabsCSV), QStringLiteral("Zand,Automations,Modules"));
    tray->click();
    EXPECT_EQ(defaults.text(SettingsStore::kVisibleTabsCSV), QStringLiteral("Zand,Automations,Modules,Tray"));

    // A text written elsewhere is shown at once; foreign entries survive.
    settings.setVisibleTabsCSV(QStringLiteral(" Zand , Google,,tray "));
    EXPECT_TRUE(zand->isChecked());
    EXPECT_FALSE(tray->isChecked());
    automations->click();
    EXPECT_EQ(defaults.text(SettingsStore::kVisibleTabsCSV), QStringLiteral("Zand,Google,tray,Automations"));
    settings.setVisibleTabsCSV(QString());
    EXPECT_FALSE(zand->isChecked());
}

TEST_F(LayoutPaneTest, PickersShowStoredValuesWithoutWritingThem) {
    defaults.setText(SettingsStore::kDefaultTabRaw, QStringLiteral("Google"));
    defaults.setText(SettingsStore::kHomeLayout, QStringLiteral("grid"));
    defaults.setNumber(SettingsStore::kVisibleTabsCSV, 5);
    LayoutSettingsView pane(settings);
    auto* defaultTab = find<QComboBox>(&pane, QStringLiteral("defaultTab"));
    auto* homeLayout = find<QComboBox>(&pane, QStringLiteral("homeLayout"));
    EXPECT_EQ(defaultTab->currentIndex(), -1);
    EXPECT_EQ(homeLayout->currentIndex(), -1);
    EXPECT_TRUE(find<QCheckBox>(&pane, QStringLiteral("tab.Modules"))->isChecked());
    EXPECT_EQ(defaults.text(SettingsStore::kDefaultTabRaw), QStringLiteral("Google"));
    EXPECT_EQ(defaults.text(SettingsStore::kHomeLayout), QStringLiteral("grid"));
    EXPECT_EQ(defaults.number(SettingsStore::kVisibleTabsCSV), 5);

    // Every tab is offered, hidden ones too.
    QStringList offered;
    for (int i = 0; i < defaultTab->count(); ++i)
        offered.append(defaultTab->itemText(i));
    EXPECT_EQ(offered, QStringList({"Zand", "Tray", "Automations", "Modules"}));
    defaultTab->setCurrentIndex(3);
    EXPECT_EQ(defaults.text(SettingsStore::kDefaultTabRaw), QStringLiteral("Modules"));
    QStringList layouts;
    for (int i = 0; i < homeLayout->count(); ++i)
        layouts.append(homeLayout->itemText(i) + "=" + homeLayout->itemData(i).toString());
    EXPECT_EQ(layouts, QStringList({"Media + Calendar=mediaCalendar", "Media only=mediaOnly",
                                    "Calendar only=calendarOnly"}));
    homeLayout->setCurrentIndex(2);
    EXPECT_EQ(defaults.text(SettingsStore::kHomeLayout), QStringLiteral("calendarOnly"));
    settings.setHomeLayout(QStringLiteral("mediaOnly"));
    EXPECT_EQ(homeLayout->currentIndex(), 1);
}

using LiveActivitiesPaneTest = SettingsFixture;

TEST_F(LiveActivitiesPaneTest, EachToggleChangesItsOwnKeyOnly) {
    LiveActivitySettingsView pane(settings);
    const QList<QCheckBox*> toggles = pane.findChildren<QCheckBox*>();
    QStringList titles;
    // As shown and read out: an "&" is no mnemonic mark, so it must not vanish.
    for (QCheckBox* box : toggles) {
        titles.append(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name));
        EXPECT_TRUE(QKeySequence::mnemonic(box->text()).isEmpty()) << box->text().toStdString();
    }
    EXPECT_EQ(titles, QStringList({"Now playing", "Timers", "Battery & charging", "Upcoming calendar event",
                                   "Open to-dos count"}));
    for (QCheckBox* box : toggles) {
        EXPECT_TRUE(box->isChecked());
        box->click();
        EXPECT_EQ(defaults.boolean(box->objectName()), false) << box->objectName().toStdString();
    }
    const QStringList keys = {SettingsStore::kMediaLiveActivity, SettingsStore::kTimerLiveActivity,
                              SettingsStore::kBatteryLiveActivity, SettingsStore::kCalendarLiveActivity,
                              SettingsStore::kTodosLiveActivity};
    for (const QString& key : keys)
        EXPECT_EQ(defaults.boolean(key), false);
    EXPECT_FALSE(defaults.contains(SettingsStore::kOpenOnHover));
    EXPECT_FALSE(defaults.contains(SettingsStore::kVisibleTabsCSV));
    // Written elsewhere (another view shares the battery key), shown here.
    defaults.setBoolean(SettingsStore::kBatteryLiveActivity, true);
    EXPECT_TRUE(find<QCheckBox>(&pane, SettingsStore::kBatteryLiveActivity)->isChecked());
}

} // namespace
