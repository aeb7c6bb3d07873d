#include "Shell/LaunchedProgramSession.h"
#include "Shell/ShellTestSupport.h"

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Shelf/ShelfQuickLookController.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelHeader.h"
#include "Panel/ZandPanelView.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/DisplayAvailability.h"
#include "Support/DisplayIdentity.h"
#include "Support/Ewmh.h"
#include "Support/Migrations.h"
#include "Support/SingleInstance.h"
#include "Support/UserDefaults.h"
#include "Support/WindowPlacement.h"
#include "ZandMenu.h"

#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMainWindow>
#include <QMap>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kyrozand;
using namespace kyrozand::testing;

class SceneTest : public LaunchedProgramSession {
protected:
    [[nodiscard]] QStringList menuTexts() const {
        QStringList texts;
        for (QAction* action : app_->menu()->actions())
            texts.append(action->isSeparator() ? QStringLiteral("--") : action->text());
        return texts;
    }
    QAction* menuItem(const QString& text) const {
        for (QAction* action : app_->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
};

TEST_F(SceneTest, WindowsOpenOncePerIdentifierAndValue) {
    QWidget* settings = app_->openWindow(KyroZandApp::workbench);
    ASSERT_NE(settings, nullptr);
    // The program's first window waits for the window manager's word on its frame; it
    // is laid out once shown and placed.
    ASSERT_TRUE(waitUntil([&] { return WindowPlacement::isPlaced(settings); }));
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("KyroZand Settings"));
    // The content is framed to 640 × 520; the command menu's bar sits above it.
    EXPECT_EQ(qobject_cast<QMainWindow*>(settings)->centralWidget()->size(), QSize(640, 520));
    EXPECT_EQ(settings->width(), 640);
    EXPECT_EQ(app_->openWindow(KyroZandApp::workbench), settings);

    QWidget* first = app_->openWindow(KyroZandApp::workspaceEditor, QStringLiteral("UUID-A"));
    QWidget* second = app_->openWindow(KyroZandApp::workspaceEditor, QStringLiteral("UUID-B"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_TRUE(
        waitUntil([&] { return WindowPlacement::isPlaced(first) && WindowPlacement::isPlaced(second); }));
    EXPECT_EQ(app_->openWindow(KyroZandApp::workspaceEditor, QStringLiteral("UUID-A")), first);
    // The window's content, the display's workspace, names the display in the title;
    // these display keys belong to no connected screen.
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Customize Workspace — Saved display"));
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Customize Workspace — Saved display"));
    EXPECT_EQ(first->size(), QSize(1040, 740));

    QWidget* automations = app_->openWindow(KyroZandApp::automations);
    ASSERT_NE(automations, nullptr);
    EXPECT_EQ(automations->windowTitle(), QStringLiteral("KyroZand Automations"));
    EXPECT_EQ(automations->size(), QSize(1240, 780));
    EXPECT_EQ(app_->openWindow(QStringLiteral("no-such-window")), nullptr);

    // Closing a window leaves the rest running; opening it again makes a fresh one.
    QPointer<QWidget> closed = first;
    first->close();
    EXPECT_TRUE(waitUntil([&] { return closed.isNull(); }));
    EXPECT_EQ(app_->window(KyroZandApp::workspaceEditor, QStringLiteral("UUID-A")), nullptr);
    EXPECT_EQ(app_->window(KyroZandApp::workspaceEditor, QStringLiteral("UUID-B")), second);
    EXPECT_NE(app_->openWindow(KyroZandApp::workspaceEditor, QStringLiteral("UUID-A")), nullptr);
    EXPECT_FALSE(app_->delegate().shelf().panels().empty());
}

TEST_F(SceneTest, SettingsWindowCarriesTheZandCommandMenu) {
    auto* settings = qobject_cast<QMainWindow*>(app_->openWindow(KyroZandApp::workbench));
    ASSERT_NE(settings, nullptr);
    const QList<QAction*> menus = settings->menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Zand"));
    const QList<QAction*> items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Open Zand Here"));
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Open on All Displays"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("Collapse All"));

    ShelfController& shelf = app_->delegate().shelf();
    shelf.setEnabled(false);
    items[0]->trigger();
    EXPECT_TRUE(shelf.isEnabled());
    ASSERT_EQ(shelf.panels().size(), 1u);
    EXPECT_TRUE(shelf.panels().front().second->isExpanded());
    items[2]->trigger();
    EXPECT_FALSE(shelf.panels().front().second->isExpanded());
}

TEST_F(SceneTest, OpenZandHereKeyWorksFromAnyWindowOfTheApplication) {
    ShelfController& shelf = app_->delegate().shelf();
    ASSERT_EQ(shelf.panels().size(), 1u);
    DisplayShelfController& panel = *shelf.panels().front().second;
    QScreen* screen = QGuiApplication::primaryScreen();
    QCursor::setPos(screen, screen->geometry().center());

    // Another window than the settings window, which was never opened.
    QWidget* automations = app_->openWindow(KyroZandApp::automations);
    ASSERT_NE(automations, nullptr);
    ASSERT_EQ(app_->window(KyroZandApp::workbench), nullptr);
    ASSERT_TRUE(waitUntil([&] { return automations->isActiveWindow(); }));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+n")});
    ASSERT_TRUE(waitUntil([&] { return panel.isExpanded(); }));

    // Again, now that the settings window exists too and the other window is active.
    shelf.collapse();
    ASSERT_NE(app_->openWindow(KyroZandApp::workbench), nullptr);
    // The window manager may turn down a first request while the new window settles:
    // ask again until it is granted.
    int tries = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (tries++ % 50 == 0) {
            automations->raise();
            automations->activateWindow();
        }
        return automations->isActiveWindow();
    }));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+shift+n")});
    EXPECT_TRUE(waitUntil([&] { return panel.isExpanded(); }));
}

TEST_F(SceneTest, MenuBarMenuFollowsThePanelController) {
    const QString screen = DisplayIdentity::displayName(QGuiApplication::primaryScreen());
    EXPECT_EQ(menuTexts(),
              QStringList({"Open Zand Here", "Open on All Displays", "Open on " + screen, "Collapse All",
                           "Show Zands", "--", QStringLiteral("Settings\u2026"), "--", "Quit KyroZand"}));
    EXPECT_EQ(menuItem(QStringLiteral("Quit KyroZand"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    ShelfController& shelf = app_->delegate().shelf();
    QAction* showZands = menuItem(QStringLiteral("Show Zands"));
    ASSERT_TRUE(showZands->isChecked());
    showZands->trigger();
    EXPECT_FALSE(shelf.isEnabled());
    EXPECT_TRUE(shelf.panels().empty());

    // A display's item switches panels back on and opens that display's panel.
    menuItem("Open on " + screen)->trigger();
    EXPECT_TRUE(shelf.isEnabled());
    EXPECT_TRUE(showZands->isChecked());
    ASSERT_EQ(shelf.panels().size(), 1u);
    EXPECT_TRUE(shelf.panels().front().second->isExpanded());
    spin(50); // the item that was triggered is let go of now

    menuItem(QStringLiteral("Settings\u2026"))->trigger();
    QWidget* settings = app_->window(KyroZandApp::workbench);
    ASSERT_NE(settings, nullptr);
    menuItem(QStringLiteral("Settings\u2026"))->trigger();
    EXPECT_EQ(app_->window(KyroZandApp::workbench), settings);
    EXPECT_TRUE(settings->isVisible());
}

// This session shows no system tray, as GNOME without an extension: the tray item's
// menu is then the gear's, so Settings, Quit and the panel commands stay in reach.
TEST_F(SceneTest, WithoutASystemTrayTheGearShowsTheTrayMenu) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    ShelfController& shelf = app_->delegate().shelf();
    ASSERT_EQ(shelf.panels().size(), 1u);
    DisplayShelfController& display = *shelf.panels().front().second;
    display.expand(true);
    PanelHeader* header = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* view = display.panel()->findChild<ZandPanelView*>();
        header = view != nullptr ? view->header() : nullptr;
        return header != nullptr && header->isVisible() &&
               display.targetFrame() == display.panel()->shownFrame();
    }));
    header->settingsButton()->click();
    EXPECT_TRUE(waitUntil([&] { return app_->menu()->isVisible(); }));
    EXPECT_EQ(app_->window(KyroZandApp::workbench), nullptr);
    EXPECT_NE(menuItem(QStringLiteral("Settings\u2026")), nullptr);
    EXPECT_NE(menuItem(QStringLiteral("Quit KyroZand")), nullptr);
    // The panel stays open under its menu.
    EXPECT_TRUE(display.isExpanded());
    app_->menu()->hide();
}

namespace {

void useDesktop(uint32_t desktop) {
    run(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QString::number(desktop)});
}

} // namespace

// A window of which the program keeps one, asked for again while it lies on another
// virtual desktop (minimised there, or under other windows), comes to the desktop the
// user is on, in front and with the keyboard; the user stays where they are.
TEST_F(SceneTest, AWindowAskedForAgainComesToTheCurrentDesktopWithTheKeyboard) {
    run(QStringLiteral("xdotool"), {QStringLiteral("set_num_desktops"), QStringLiteral("3")});
    // The window manager takes the number on its own time; a desktop asked for before
    // that does not exist yet.
    ASSERT_TRUE(waitUntil([] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")}).trimmed() ==
               QLatin1String("3");
    }));
    const auto oneDesktop = qScopeGuard([] {
        useDesktop(0);
        run(QStringLiteral("xdotool"), {QStringLiteral("set_num_desktops"), QStringLiteral("1")});
    });
    QTemporaryDir folder;
    const QString text = folder.filePath(QStringLiteral("note.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("previewed\n");
    }
    const auto preview = [&]() -> QWidget* {
        ShelfQuickLookController::shared().show({QUrl::fromLocalFile(text)}, 0);
        return ShelfQuickLookController::shared().window();
    };
    ASSERT_FALSE(app_->delegate().shelf().panels().empty());
    QWindow* panelWindow = app_->delegate().shelf().panels().front().second->panel()->windowHandle();
    const auto opener = [this](const QString& identifier, std::optional<QString> value = std::nullopt) {
        return [this, identifier, value]() -> QWidget* { return app_->openWindow(identifier, value); };
    };
    const struct {
        const char* name;
        std::function<QWidget*()> open;
        bool minimised;
    } cases[] = {
        {"the settings window", opener(KyroZandApp::workbench), false},
        {"the automation editor", opener(KyroZandApp::automations), false},
        {"a display's customize window", opener(KyroZandApp::workspaceEditor, QStringLiteral("UUID-A")),
         false},
        {"the Tray's preview", preview, false},
        {"the settings window, minimised", opener(KyroZandApp::workbench), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDesktop(1);
        ASSERT_TRUE(waitUntil([&] { return ewmh::currentDesktop(panelWindow) == 1u; }));
        QPointer<QWidget> window = c.open();
        ASSERT_NE(window, nullptr);
        QWindow* handle = window->windowHandle();
        ASSERT_TRUE(waitUntil([&] {
            return WindowPlacement::isPlaced(window) && ewmh::desktop(handle) == 1u &&
                   window->isActiveWindow();
        }));
        if (c.minimised) {
            window->showMinimized();
            ASSERT_TRUE(waitUntil([&] { return window->isMinimized() && !window->isActiveWindow(); }));
        }
        // The user goes to the third desktop and asks for the window there.
        useDesktop(2);
        ASSERT_TRUE(
            waitUntil([&] { return ewmh::currentDesktop(handle) == 2u && !window->isActiveWindow(); }));
        EXPECT_EQ(c.open(), window.data());
        EXPECT_TRUE(waitUntil([&] {
            return ewmh::desktop(handle) == 2u && !window->isMinimized() && window->isActiveWindow() &&
                   ewmh::hasInputFocus(handle);
        })) << "on desktop "
            << ewmh::desktop(handle).value_or(0) << ", active " << window->isActiveWindow();
        EXPECT_EQ(ewmh::currentDesktop(handle), 2u) << "the user was taken to the window's desktop";
        // A task bar's Close closes it, as it closes any window (the panels' own
        // handling of the window manager's close is theirs alone).
        closeAsATaskBarDoes(static_cast<xcb_window_t>(window->winId()));
        EXPECT_TRUE(waitUntil([&] { return window == nullptr || !window->isVisible(); }));
        if (window != nullptr)
            window->close();
    }
}

TEST_F(SceneTest, LaunchMigratesOnceAndStartsThePanels) {
    UserDefaults& defaults = UserDefaults::shared();
    for (const QString& flag : {Migrations::kNotesFlag, Migrations::kGoogleTabFlag,
                                Migrations::kModulesTabFlag, Migrations::kAutomationsFlag})
        EXPECT_EQ(defaults.boolean(flag), true) << flag.toStdString();
    ShelfController& shelf = app_->delegate().shelf();
    EXPECT_EQ(shelf.panels().size(), 1u);
    EXPECT_TRUE(shelf.shortcutAvailable());
    app_->terminate();
    EXPECT_TRUE(shelf.panels().empty());
}

// The real program: a logout (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP)
// runs the same orderly stop as Quit, and the program exits normally, saying which
// signal ended it (else it is just gone from the desktop, with nothing in its log).
class ProgramTest : public OwnX11Session {};

namespace {

// Sends `signal` to two threads of the process that take it (the main thread first): a
// signal waiting for a thread is kept per thread, so the two are never merged into one,
// and the second meets the quit the first asked for however fast that quit runs.
// Returns how many were sent.
int sendToTwoThreads(pid_t pid, int signal) {
    const auto takes = [signal](const QString& status) {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("SigBlk:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (signal - 1))) == 0;
        return false;
    };
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
    QList<pid_t> threads;
    if (takes(tasks + QString::number(pid) + QStringLiteral("/status")))
        threads.append(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (tid.toInt() != pid && takes(tasks + tid + QStringLiteral("/status")))
            threads.append(tid.toInt());
    int sent = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(threads.size(), 2); ++i)
        if (::syscall(SYS_tgkill, pid, threads[i], signal) == 0)
            ++sent;
    return sent;
}

} // namespace

TEST_F(ProgramTest, TerminationSignalsRunTheOrderlyStop) {
    const std::pair<int, const char*> cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : cases) {
        QTemporaryDir home;
        QProcess program;
        kyrozand::testing::startProgram(program, home);
        ASSERT_TRUE(program.waitForStarted());
        const QStringList panelsOfProgram = {QStringLiteral("search"), QStringLiteral("--all"),
                                             QStringLiteral("--pid"),  QString::number(program.processId()),
                                             QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")};
        ASSERT_TRUE(waitUntil([&] { return !run(QStringLiteral("xdotool"), panelsOfProgram).isEmpty(); }));
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(program)) << signal;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(program.exitCode(), 0) << signal;
        EXPECT_TRUE(program.readAllStandardError().contains(QByteArray("KyroZand: quitting on ") + name))
            << signal;
        // The settings written at launch were saved on the way out.
        QFile defaults(home.filePath(QStringLiteral("config/KyroZand/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::ReadOnly)) << signal;
        EXPECT_TRUE(defaults.readAll().contains("\"migration.automations.v17\""));
    }
}

// A session manager that repeats its request sends the signal again and again while the
// program saves: only the first asks for the quit, and none after it, in the stop
// sequence or in the teardown that follows, ends the program by its default action.
TEST_F(ProgramTest, RepeatedSignalsChangeNothingOfAQuitUnderWay) {
    const std::pair<int, const char*> cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir home;
        QProcess program;
        kyrozand::testing::startProgram(program, home);
        ASSERT_TRUE(program.waitForStarted());
        const QStringList panelsOfProgram = {QStringLiteral("search"), QStringLiteral("--all"),
                                             QStringLiteral("--pid"),  QString::number(program.processId()),
                                             QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")};
        ASSERT_TRUE(waitUntil([&] { return !run(QStringLiteral("xdotool"), panelsOfProgram).isEmpty(); }));
        // Two at once, then every 20 ms until the process is gone, so signals also meet
        // its last steps.
        const auto pid = static_cast<pid_t>(program.processId());
        int sent = sendToTwoThreads(pid, signal);
        ASSERT_EQ(sent, 2) << "the program has no second thread that takes the signal";
        ASSERT_TRUE(waitUntil([&] {
            if (program.state() == QProcess::NotRunning)
                return true;
            ::kill(pid, signal);
            ++sent;
            return program.waitForFinished(20);
        })) << "still running after "
            << sent << " signals";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray log = program.readAllStandardError();
        EXPECT_EQ(log.count(QByteArray("KyroZand: quitting on ")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QByteArray("KyroZand: quitting on ") + name)) << log.toStdString();
        // The settings were saved whole on the way out.
        QFile defaults(home.filePath(QStringLiteral("config/KyroZand/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonDocument saved = QJsonDocument::fromJson(defaults.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_TRUE(saved.object().contains(QStringLiteral("migration.automations.v17")));
    }
}

namespace {

// Every file under a folder with its bytes.
QMap<QString, QByteArray> filesUnder(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

int panelHeight(const QString& window) {
    const QString shell = run(QStringLiteral("xdotool"),
                              {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    const auto at = shell.indexOf(QStringLiteral("HEIGHT="));
    return at < 0 ? -1 : QStringView(shell).mid(at + 7).split(QLatin1Char('\n')).front().toInt();
}

// The socket through which a later start reaches the running copy of the profile.
QString instanceSocket(const QTemporaryDir& home) {
    return home.filePath(QStringLiteral("data/KyroZand/") + SingleInstance::socketName);
}

bool ended(const QProcess& process) {
    return process.state() == QProcess::NotRunning;
}

QStringList panelsOf(const QProcess& program) {
    return {QStringLiteral("search"), QStringLiteral("--all"),
            QStringLiteral("--pid"),  QString::number(program.processId()),
            QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")};
}

} // namespace

// One KyroZand per profile: a second start opens the first one's panel and exits,
// writing nothing, whatever its environment says about the login session (su, sudo -u,
// cron, ssh and some terminals have no runtime folder, or another, and no session bus,
// or another); a first instance that cannot answer makes the second start say so and
// fail; one killed outright lets the next start run and be reached in its turn.
TEST_F(ProgramTest, ASecondStartOpensTheRunningOnesPanelAndChangesNothing) {
    QTemporaryDir home;
    const QProcessEnvironment environment = kyrozand::testing::programEnvironment(home);
    const QString program = kyrozand::testing::programPath();

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !run(QStringLiteral("xdotool"), panelsOf(first)).isEmpty(); }))
        << "the first start showed no panel";
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(instanceSocket(home)).exists(); }))
        << "the first start does not listen for later ones";
    EXPECT_EQ(QFileInfo(instanceSocket(home)).permissions() &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    const QString panel =
        run(QStringLiteral("xdotool"), panelsOf(first)).split(QLatin1Char('\n')).front().trimmed();
    // Opened and closed once with its own key, the first instance has written what
    // opening a panel writes; what the second start does must add nothing to it.
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
    ASSERT_TRUE(waitUntil([&] { return panelHeight(panel) > 100; })) << "the hot key opened no panel";
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitUntil([&] { return panelHeight(panel) < 100; })) << "Escape closed no panel";
    // The launch's own writes are done: nothing under the home changes for half a second.
    auto before = filesUnder(home.path());
    ASSERT_TRUE(waitUntil([&] {
        spin(500);
        const auto now = filesUnder(home.path());
        const bool still = now == before;
        before = now;
        return still;
    }));
    ASSERT_FALSE(before.isEmpty());

    // A caller that connects and then says nothing holds nothing up.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(instanceSocket(home));
    ASSERT_LT(socketPath.size(), static_cast<qsizetype>(sizeof address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const auto startSecond = [&](QProcess& second, const QProcessEnvironment& secondEnvironment,
                                 const QStringList& through) {
        second.setProcessEnvironment(secondEnvironment);
        if (through.isEmpty())
            second.start(program, {});
        else
            second.start(through.front(), through.mid(1) + QStringList{program});
    };
    QTemporaryDir otherRuntime;
    const struct {
        const char* name;
        QStringList unset;   // what the login session's shell had and this one has not
        QStringList set;     // NAME=value
        QStringList through; // the command it is started under
    } seconds[] = {
        {"same environment", {}, {}, {}},
        {"no runtime folder", {QStringLiteral("XDG_RUNTIME_DIR")}, {}, {}},
        {"another runtime folder", {}, {QStringLiteral("XDG_RUNTIME_DIR=") + otherRuntime.path()}, {}},
        {"no session bus", {QStringLiteral("DBUS_SESSION_BUS_ADDRESS")}, {}, {}},
        {"another session bus",
         {QStringLiteral("DBUS_SESSION_BUS_ADDRESS")},
         {},
         {QStringLiteral("dbus-run-session"), QStringLiteral("--")}},
    };
    for (const auto& start : seconds) {
        SCOPED_TRACE(start.name);
        QProcessEnvironment secondEnvironment = environment;
        for (const QString& name : start.unset)
            secondEnvironment.remove(name);
        for (const QString& pair : start.set)
            secondEnvironment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        ASSERT_LT(panelHeight(panel), 100);

        QProcess second;
        startSecond(second, secondEnvironment, start.through);
        ASSERT_TRUE(waitUntil([&] { return ended(second); })) << "the second start did not end";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_TRUE(waitUntil([&] { return panelHeight(panel) > 100; }))
            << "the first one's panel did not open";
        // On a busy machine the keyboard reaches the opened panel a while after its
        // frame: the Escape below is the user's, who waits for the panel to be there.
        EXPECT_TRUE(waitUntil([&] {
            return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() == panel;
        })) << "the opened panel does not have the keyboard";
        spin(300);
        const auto after = filesUnder(home.path());
        EXPECT_EQ(after.keys(), before.keys());
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            EXPECT_EQ(it.value().toStdString(), before.value(it.key()).toStdString())
                << it.key().toStdString();
        EXPECT_TRUE(filesUnder(otherRuntime.path()).isEmpty());

        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(waitUntil([&] { return panelHeight(panel) < 100; })) << "Escape closed no panel";
    }
    ::close(silent);

    // A first instance that cannot answer (stopped here): the second start says so and
    // fails, and the request it gave up on is not carried out when the first goes on.
    ::kill(static_cast<pid_t>(first.processId()), SIGSTOP);
    {
        QProcess second;
        startSecond(second, environment, {});
        ASSERT_TRUE(waitUntil([&] { return ended(second); })) << "the second start did not end";
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(second.readAllStandardError().contains("KyroZand: already running"));
    }
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    spin(1000);
    EXPECT_LT(panelHeight(panel), 100) << "a request its caller gave up on opened the panel";

    // Killed outright, the first leaves its socket; the next start takes the lock and
    // the socket over, and a start after it reaches it.
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return ended(first); }));
    ASSERT_TRUE(QFileInfo::exists(instanceSocket(home)));

    QProcess third;
    third.setProcessEnvironment(environment);
    third.start(program, {});
    ASSERT_TRUE(third.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !run(QStringLiteral("xdotool"), panelsOf(third)).isEmpty(); }))
        << "the start after a killed one showed no panel: " << third.readAllStandardError().toStdString();
    const QString panelOfThird =
        run(QStringLiteral("xdotool"), panelsOf(third)).split(QLatin1Char('\n')).front().trimmed();
    QProcess fourth;
    startSecond(fourth, environment, {QStringLiteral("dbus-run-session"), QStringLiteral("--")});
    ASSERT_TRUE(waitUntil([&] { return ended(fourth); })) << "the start after it did not end";
    EXPECT_EQ(fourth.exitCode(), 0) << fourth.readAllStandardError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return panelHeight(panelOfThird) > 100; })) << "its panel did not open";
    EXPECT_EQ(third.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(third.processId()), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return ended(third); }));
    EXPECT_FALSE(QFileInfo::exists(instanceSocket(home))) << "a quit leaves its socket behind";
}

namespace {

// A display number nobody serves here.
QString unservedDisplay() {
    for (int number = 49;; ++number) {
        DisplayAvailability::Target target;
        target.display = QLatin1Char(':') + QString::number(number);
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            DisplayAvailability::check(target))
            return target.display;
    }
}

} // namespace

// A start without a display (from a terminal, a service, ssh) says why in one sentence and
// ends with status 1, not with Qt's abort and a core file; with a copy running for the
// profile it says where that one runs. However the platform and the display are named.
TEST_F(ProgramTest, AStartWithoutADisplaySaysSoAndEndsWithStatusOne) {
    const QString session = qEnvironmentVariable("DISPLAY");
    const QString nowhere = unservedDisplay();

    // A display that is there and refuses us: it asks for a cookie we do not have.
    QTemporaryDir cookies;
    const QString cookieFile = cookies.filePath(QStringLiteral("Xauthority"));
    run(QStringLiteral("xauth"),
        {QStringLiteral("-f"), cookieFile, QStringLiteral("add"), QStringLiteral(":0"), QStringLiteral("."),
         QStringLiteral("00112233445566778899aabbccddeeff")});
    ASSERT_TRUE(QFileInfo(cookieFile).size() > 0) << "xauth made no cookie";
    QProcess guarded;
    guarded.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"), cookieFile,
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(guarded.waitForStarted());
    QByteArray number;
    ASSERT_TRUE(waitUntil([&] {
        number += guarded.readAllStandardOutput();
        return number.endsWith('\n');
    })) << "the guarded X server did not start";
    const QString refusing = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    const auto stopGuarded = qScopeGuard([&] {
        guarded.terminate();
        guarded.waitForFinished(10000);
    });

    struct Case {
        const char* name;
        QMap<QString, QString> set; // a null value removes the variable
        QStringList arguments;
        QString said;
    };
    const QString notSet = QStringLiteral("DISPLAY (it is not set)");
    const Case cases[] = {
        {"DISPLAY unset",
         {{"DISPLAY", {}}},
         {},
         "KyroZand needs an X11 display; none was found at " + notSet + "."},
        {"DISPLAY without a server",
         {{"DISPLAY", nowhere}},
         {},
         "KyroZand needs an X11 display; none was found at " + nowhere + "."},
        {"-display without a server",
         {},
         {"-display", nowhere},
         "KyroZand needs an X11 display; none was found at " + nowhere + "."},
        {"-platform xcb",
         {{"DISPLAY", {}}},
         {"-platform", "xcb"},
         "KyroZand needs an X11 display; none was found at " + notSet + "."},
        {"QT_QPA_PLATFORM xcb",
         {{"DISPLAY", {}}, {"QT_QPA_PLATFORM", "xcb"}},
         {},
         "KyroZand needs an X11 display; none was found at " + notSet + "."},
        {"a Wayland session without XWayland",
         {{"DISPLAY", {}}, {"QT_QPA_PLATFORM", {}}, {"WAYLAND_DISPLAY", "wayland-9"}},
         {},
         "KyroZand needs an X11 display; none was found at " + notSet + "."},
        {"a platform chosen that cannot start",
         {{"QT_QPA_PLATFORM", "kyrozand-none"}},
         {},
         QStringLiteral("KyroZand needs an X11 display; the platform \u201Ckyrozand-none\u201D chosen "
                        "instead could not start.")},
        {"a display that refuses us",
         {{"DISPLAY", refusing}, {"XAUTHORITY", cookies.filePath("none")}},
         {},
         "KyroZand needs an X11 display; the one at " + refusing +
             " refused the connection: Authorization required, but no authorization protocol specified."},
    };
    const auto start = [](QProcess& program, const QTemporaryDir& home, const Case& c) {
        QProcessEnvironment environment = kyrozand::testing::programEnvironment(home);
        for (auto it = c.set.begin(); it != c.set.end(); ++it) {
            if (it.value().isNull())
                environment.remove(it.key());
            else
                environment.insert(it.key(), it.value());
        }
        program.setProcessEnvironment(environment);
        program.start(kyrozand::testing::programPath(), c.arguments);
    };
    const auto endsSaying = [](QProcess& program, const QString& said) {
        ASSERT_TRUE(waitUntil([&] { return ended(program); })) << "the start did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal (a core)";
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(program.readAllStandardError()), said + QLatin1Char('\n'));
    };

    QTemporaryDir home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess program;
        start(program, home, c);
        endsSaying(program, c.said);
    }
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/KyroZand")))) << "a failed start wrote";

    // A copy runs for this profile: the start without a display says where that one is.
    QProcess first;
    first.setProcessEnvironment(kyrozand::testing::programEnvironment(home));
    first.start(kyrozand::testing::programPath(), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return !run(QStringLiteral("xdotool"), panelsOf(first)).isEmpty(); }));
    for (const Case& c : {cases[0], cases[1], cases[7]}) {
        SCOPED_TRACE(c.name);
        QProcess program;
        start(program, home, c);
        QString said = c.said;
        said.replace(QStringLiteral("KyroZand needs an X11 display; none was found at"),
                     "KyroZand already runs for this profile, on display " + session +
                         "; this start found no X11 display at");
        said.replace("KyroZand needs an X11 display; the one at " + refusing + " refused the connection:",
                     "KyroZand already runs for this profile, on display " + session +
                         "; this start was refused by the X11 display at " + refusing + ":");
        endsSaying(program, said);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return ended(first); }));
    EXPECT_EQ(first.exitCode(), 0);
}

// Started as the only client of an X server that resets when its last client leaves (an
// X server's default: xinit, a kiosk, a display a script has just started), the program
// starts on it every time. Its look for the display must not leave the server clientless
// before the platform's own connection is made: a start that met the reset said no display
// was there. Nothing else connects to the server until the program listens for later
// starts, which it does once its own connection stands.
TEST_F(ProgramTest, AStartAsTheOnlyClientOfAServerThatResetsFindsItsDisplay) {
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE(start);
        QProcess server;
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(kyrozand::testing::startsWithinEntry(server));
        const auto stopServer = qScopeGuard([&] {
            server.terminate();
            server.waitForFinished(10000);
        });
        QByteArray number;
        ASSERT_TRUE(waitUntil([&] {
            number += server.readAllStandardOutput();
            return number.endsWith('\n');
        })) << "the X server did not start";

        QTemporaryDir home;
        QProcessEnvironment environment = kyrozand::testing::programEnvironment(home);
        environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(kyrozand::testing::programPath(), {});
        ASSERT_TRUE(kyrozand::testing::startsWithinEntry(program));
        waitUntil([&] { return ended(program) || QFileInfo::exists(instanceSocket(home)); });
        ASSERT_FALSE(ended(program)) << "status " << program.exitCode() << ": "
                                     << program.readAllStandardError().toStdString();
        // Its panel shows on that display, and it ends as asked.
        const auto panels = [&] {
            QProcess search;
            search.setProcessEnvironment(environment);
            search.start(QStringLiteral("xdotool"), panelsOf(program));
            kyrozand::testing::finishesWithinEntry(search);
            return !search.readAllStandardOutput().trimmed().isEmpty();
        };
        EXPECT_TRUE(waitUntil([&] { return ended(program) || panels(); })) << "it showed no panel";
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        EXPECT_TRUE(waitUntil([&] { return ended(program); }));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}
