// The program's windows on a small screen (1280 × 720, and the same at scale 1.5, in
// sessions of their own: "ctest -R window-fit"): each opens wholly on the pointer's
// screen, also while the window manager is stalled, the settings window's content
// follows the window's size, a dialog of the panel leaves the panel one X window, and
// the system-wide key toggles the panel whichever of our windows has the focus.

#include "Shell/ShellTestSupport.h"

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Automations/AutomationWebView.h"
#include "Features/Automations/AutomationWebSurface.h"
#include "Features/Shelf/ShelfPreviewWindow.h"
#include "Features/Shelf/ShelfQuickLookController.h"
#include "KyroZandApp.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsSidebar.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/Ewmh.h"
#include "Support/WindowPlacement.h"

#include <QCursor>
#include <QDialog>
#include <QFocusFrame>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

class WindowFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_WINDOW_FIT_SESSION"))
            GTEST_SKIP() << "runs in an X session of its own (ctest -R window-fit)";
        useTemporaryUserFolders();
        // The editor's page from the build tree; its module is found as the program
        // finds every module.
        AutomationWebView::setInstalledLocations(QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"),
                                                 {});
        app_ = std::make_unique<KyroZandApp>();
        app_->launch();
        ASSERT_FALSE(shelf().panels().empty());
        pointerTo(QGuiApplication::primaryScreen()->geometry().center());
    }
    void TearDown() override {
        app_.reset();
        AutomationWebView::setInstalledLocations({}, {});
    }

    ShelfController& shelf() { return app_->delegate().shelf(); }
    DisplayShelfController& panel() { return *shelf().panels().front().second; }

    static void pointerTo(QPoint point) {
        const QPoint native = (QPointF(point) * QGuiApplication::primaryScreen()->devicePixelRatio()).toPoint();
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(native.x()), QString::number(native.y())});
        EXPECT_TRUE(waitUntil([&] { return (QCursor::pos() - point).manhattanLength() <= 2; }))
            << "the pointer did not move";
    }

    // Once the program has placed the window with the frame the window manager drew.
    static bool placed(QWidget* window) {
        return waitUntil([&] { return WindowPlacement::isPlaced(window); });
    }

    static void expectWhollyOn(const QRect& available, QWidget* window) {
        const QRect frame = window->frameGeometry();
        EXPECT_FALSE(window->windowHandle()->frameMargins().isNull()) << "framed by the window manager";
        EXPECT_TRUE(available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
            << available.width() << "x" << available.height();
    }

    static void screenshot(const QString& name) {
        if (const QByteArray folder = qgetenv("KYROZAND_SCREENSHOTS"); !folder.isEmpty())
            run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                           QString::fromLocal8Bit(folder) + QLatin1Char('/') + name});
    }

    std::unique_ptr<KyroZandApp> app_;
};

} // namespace

TEST(WindowPlacementRules, FittedWindowsStayOnTheFreeArea) {
    const QRect free(0, 0, 1280, 720);
    const QMargins frame(1, 24, 1, 1);
    struct Case {
        const char* name;
        QSize wanted;
        QSize minimum;
        QRect expected;
    };
    const std::vector<Case> cases = {
        {"fits: centred", {640, 520}, {571, 300}, {320, 111, 640, 520}},
        {"too tall: as tall as the screen holds", {720, 800}, {0, 0}, {280, 24, 720, 695}},
        {"too wide and tall", {1600, 900}, {0, 0}, {1, 24, 1278, 695}},
        {"a minimum larger than the screen keeps the title bar on it", {1600, 900}, {1400, 800}, {1, 24, 1400, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::fitted(c.wanted, c.minimum, frame, free), c.expected);
    }
    // On a second screen to the right, the window stays on that one.
    EXPECT_EQ(WindowPlacement::fitted({720, 560}, {}, frame, QRect(1280, 0, 1920, 1050)),
              QRect(1280 + 599 + 1, 232 + 24, 720, 560));
}

TEST_F(WindowFitTest, EveryWindowOpensWhollyOnThePointersScreenAndItsContentFits) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    QTemporaryDir files;
    QFile note(files.filePath(QStringLiteral("note.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("A note in the Tray.\n");
    note.close();

    struct Opened {
        QString name;
        std::function<QWidget*()> open;
    };
    const std::vector<Opened> windows = {
        {QStringLiteral("settings"), [&] { return app_->openWindow(KyroZandApp::workbench); }},
        {QStringLiteral("customize"),
         [&] { return app_->openWindow(KyroZandApp::workspaceEditor, panel().appearanceKey()); }},
        {QStringLiteral("automations"), [&] { return app_->openWindow(KyroZandApp::automations); }},
        {QStringLiteral("preview"),
         [&]() -> QWidget* {
             ShelfQuickLookController::shared().show({QUrl::fromLocalFile(note.fileName())}, 0);
             return ShelfQuickLookController::shared().window();
         }},
    };
    for (const Opened& each : windows) {
        SCOPED_TRACE(each.name.toStdString());
        QPointer<QWidget> window = each.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(placed(window));
        expectWhollyOn(available, window);
        // Nothing of the content lies beyond the window: a window smaller than its
        // content's minimum scrolls instead.
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        // (The focus ring is no content: it follows the focused control and may reach
        // past a window's edge with it.)
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && qobject_cast<QFocusFrame*>(child) == nullptr) {
                EXPECT_TRUE(window->rect().contains(child->geometry()))
                    << child->metaObject()->className() << " " << child->width() << "x" << child->height();
            }
        EXPECT_TRUE(available.contains(inside));
        // The workflow editor is the real one, its page loaded in the web engine.
        if (auto* editor = window->findChild<AutomationWebView*>()) {
            ASSERT_NE(editor->surface(), nullptr) << "the editor's module was not loaded";
            EXPECT_TRUE(waitUntil([&] { return editor->bridge().ready(); })) << "the editor's page";
        }
        screenshot(QStringLiteral("window-%1.png").arg(each.name));
        window->close();
        EXPECT_TRUE(waitUntil([&] { return window.isNull() || !window->isVisible(); })) << "closed";
    }
}

TEST_F(WindowFitTest, SettingsContentGrowsAndShrinksWithTheWindow) {
    auto* window = qobject_cast<QMainWindow*>(app_->openWindow(KyroZandApp::workbench));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(placed(window));
    auto* root = qobject_cast<SettingsRootView*>(window->centralWidget());
    ASSERT_NE(root, nullptr);
    QWidget* detail = root->findChild<QWidget*>(QStringLiteral("settingsDetail"));
    ASSERT_NE(detail, nullptr);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QSize size : {QSize(std::min(1000, available.width() - 40), std::min(640, available.height() - 60)),
                             QSize(600, 340)}) {
        SCOPED_TRACE(size.width() * 10000 + size.height());
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        // The layouts follow on later turns of the event loop.
        waitUntil([&] {
            return root->size() == window->centralWidget()->size() &&
                   root->geometry().bottom() == window->rect().bottom() &&
                   detail->width() == root->width() - root->sidebar()->width() - 1 &&
                   root->paneView() != nullptr && root->paneView()->size() == detail->size();
        });
        EXPECT_EQ(root->size(), window->centralWidget()->size());
        EXPECT_EQ(root->geometry().bottom(), window->rect().bottom());
        EXPECT_EQ(detail->width(), root->width() - root->sidebar()->width() - 1);
        ASSERT_NE(root->paneView(), nullptr);
        EXPECT_EQ(root->paneView()->width(), detail->width());
        EXPECT_EQ(root->paneView()->height(), detail->height());
        screenshot(QStringLiteral("settings-%1x%2.png").arg(size.width()).arg(size.height()));
    }
}

// A dialog of the panel ("Add Files…" is one) opens placed, and the panel's own widgets
// stay without X windows of their own: one over the panel takes the pointer's crossings,
// and the panel no longer opens on hover.
TEST_F(WindowFitTest, ADialogOfThePanelLeavesThePanelOneWindow) {
    QWidget* owner = panel().panel();
    ASSERT_NE(owner, nullptr);
    QPointer<QDialog> dialog = new QDialog(owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    WindowPlacement::open(dialog, QSize(480, 320));
    ASSERT_TRUE(placed(dialog));
    for (QWidget* child : owner->findChildren<QWidget*>()) {
        if (!child->isWindow()) {
            EXPECT_EQ(child->internalWinId(), 0u) << child->metaObject()->className() << " has a window";
        }
    }
    dialog->close();
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

// Every press of Ctrl+Alt+N toggles the panel, also while the settings window or the
// customize window has the focus: it opens the panel, and the next press closes it
// and gives the focus back to that window.
TEST_F(WindowFitTest, HotKeyTogglesThePanelWhicheverOfOurWindowsHasTheFocus) {
    ASSERT_TRUE(shelf().shortcutAvailable());
    const std::vector<std::pair<QString, std::function<QWidget*()>>> windows = {
        {QStringLiteral("settings"), [&] { return app_->openWindow(KyroZandApp::workbench); }},
        {QStringLiteral("customize"),
         [&] { return app_->openWindow(KyroZandApp::workspaceEditor, panel().appearanceKey()); }},
    };
    for (const auto& [name, open] : windows) {
        SCOPED_TRACE(name.toStdString());
        QWidget* window = open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(placed(window));
        const auto ourWindowActive = [&] {
            return ewmh::activeWindow(window->windowHandle()) == static_cast<uint32_t>(window->winId());
        };
        run(QStringLiteral("xdotool"),
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())});
        ASSERT_TRUE(waitUntil(ourWindowActive));
        int toggled = 0;
        for (int press = 0; press < 20; ++press) {
            const bool open = !panel().isExpanded();
            if (open) {
                EXPECT_TRUE(waitUntil(ourWindowActive)) << "press " << press << ": the focus came back";
            }
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+n")});
            if (waitUntil([&] { return panel().isExpanded() == open; }))
                ++toggled;
            else
                ADD_FAILURE() << "press " << press << " did nothing";
            // The state holds: nothing undoes the press a moment later (a panel left
            // without the focus would close itself once the pointer is found away).
            spin(open ? 900 : 150);
            EXPECT_EQ(panel().isExpanded(), open) << "press " << press;
        }
        EXPECT_EQ(toggled, 20);
        if (panel().isExpanded())
            shelf().collapse();
        window->close();
        spin(100);
    }
}

// The session's window manager stopped (as a busy or hung one is) while a window opens:
// the program can learn no frame, and the window is shown with none. Once the window
// manager comes back, however late, the window is fitted to the frame it draws; it is
// placed only then. The first window of its program, so no earlier frame is known (an
// entry of its own).
TEST_F(WindowFitTest, AWindowOpenedWhileTheWindowManagerIsStalledEndsWhollyOnTheScreen) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_WINDOW_FIT_STALLED"))
        GTEST_SKIP() << "the first window of its own program (ctest -R window-fit.stalled)";
    const pid_t manager = qEnvironmentVariableIntValue("KYROZAND_SESSION_WM_PID");
    ASSERT_GT(manager, 0) << "the session names its window manager";
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{manager};
    ASSERT_EQ(::kill(manager, SIGSTOP), 0);
    QPointer<QWidget> window = app_->openWindow(KyroZandApp::workspaceEditor, panel().appearanceKey());
    ASSERT_NE(window, nullptr);
    // Stalled for two seconds, longer than the program holds a window back for the
    // window manager's answer.
    spin(2000);
    EXPECT_TRUE(window->isVisible()) << "shown without the window manager's answer";
    EXPECT_FALSE(WindowPlacement::isPlaced(window)) << "placed before any frame was drawn";
    ASSERT_EQ(::kill(manager, SIGCONT), 0);
    ASSERT_TRUE(placed(window));
    expectWhollyOn(QGuiApplication::primaryScreen()->availableGeometry(), window);
    screenshot(QStringLiteral("window-stalled.png"));
}
