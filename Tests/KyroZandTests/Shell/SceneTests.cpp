#include "Shell/ShellTestSupport.h"

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "KyroZandApp.h"
#include "ShelfController.h"
#include "Support/Migrations.h"
#include "Support/UserDefaults.h"
#include "ZandMenu.h"

#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace kyrozand;
using namespace kyrozand::testing;

class SceneTest : public OwnX11Session {
protected:
    void SetUp() override {
        OwnX11Session::SetUp();
        if (IsSkipped())
            return;
        app_ = std::make_unique<KyroZandApp>();
        app_->launch();
    }
    void TearDown() override { app_.reset(); }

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

    std::unique_ptr<KyroZandApp> app_;
};

TEST_F(SceneTest, WindowsOpenOncePerIdentifierAndValue) {
    QWidget* settings = app_->openWindow(KyroZandApp::workbench);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("KyroZand Settings"));
    EXPECT_EQ(settings->size(), QSize(640, 520));
    EXPECT_EQ(app_->openWindow(KyroZandApp::workbench), settings);

    QWidget* first = app_->openWindow(KyroZandApp::workspaceEditor, QStringLiteral("UUID-A"));
    QWidget* second = app_->openWindow(KyroZandApp::workspaceEditor, QStringLiteral("UUID-B"));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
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

TEST_F(SceneTest, MenuBarMenuFollowsThePanelController) {
    const QString screen = QGuiApplication::primaryScreen()->name();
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
// runs the same orderly stop as Quit, and the program exits normally.
class ProgramTest : public OwnX11Session {};

TEST_F(ProgramTest, TerminationSignalsRunTheOrderlyStop) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KYROZAND_BUILD_DIR "/bin/KyroZand"), {});
        ASSERT_TRUE(program.waitForStarted());
        const QStringList panelsOfProgram = {QStringLiteral("search"), QStringLiteral("--all"),
                                             QStringLiteral("--pid"),  QString::number(program.processId()),
                                             QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")};
        ASSERT_TRUE(
            waitUntil([&] { return !run(QStringLiteral("xdotool"), panelsOfProgram).isEmpty(); }, 10000));
        ::kill(static_cast<pid_t>(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(10000)) << signal;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(program.exitCode(), 0) << signal;
        // The settings written at launch were saved on the way out.
        QFile defaults(home.filePath(QStringLiteral("config/KyroZand/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::ReadOnly)) << signal;
        EXPECT_TRUE(defaults.readAll().contains("\"migration.automations.v17\""));
    }
}
