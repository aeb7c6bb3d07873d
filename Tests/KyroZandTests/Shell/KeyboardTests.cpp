// The program by keyboard alone: Ctrl+Q from every window, Tab through the open panel
// and the settings window with the focus ring always visible, the names assistive
// technologies read, a wheel that passes over closed lists, a click on a slider's groove.

#include "Shell/LaunchedProgramSession.h"
#include "Shell/ShellTestSupport.h"

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Media/MediaPlayerCard.h"
#include "Features/Notes/NotesEditor.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Features/Shelf/ShelfAirDropper.h"
#include "Features/Shelf/ShelfQuickLookController.h"
#include "Features/Shelf/ShelfStackTile.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Shelf/ShelfTileView.h"
#include "Features/Shelf/ShelfView.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Timers/TimersWidgetView.h"
#include "Features/Todos/TodosListView.h"
#include "Features/Todos/TodosStore.h"
#include "Panel/DashboardView.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelHeader.h"
#include "Settings/SettingsRootView.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/KeyboardFocus.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "Support/ZandStyle.h"
#include "ZandMenu.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace kyrozand;
using namespace kyrozand::testing;

namespace {

class KeyboardTest : public LaunchedProgramSession {
protected:
    void SetUp() override {
        LaunchedProgramSession::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(app_->delegate().shelf().panels().empty());
    }

    DisplayShelfController& panel() const { return *app_->delegate().shelf().panels().front().second; }

    // Opens the panel with the keyboard in it, on a tab and, for the tools, a tool.
    QWidget* openPanel(const QString& tab, const QString& tool = {}) {
        DisplayShelfController& p = panel();
        p.expand(true);
        p.setTab(tab);
        EXPECT_TRUE(
            waitUntil([&] { return p.isExpanded() && p.panel() != nullptr && p.panel()->isVisible(); }));
        if (!tool.isEmpty()) {
            chooseTool(tool);
        }
        QWidget* window = p.panel();
        int tries = 0;
        EXPECT_TRUE(waitUntil([&] {
            if (tries++ % 100 == 0) {
                window->raise();
                window->activateWindow();
            }
            return window->isActiveWindow();
        }));
        spin(300);
        return window;
    }

    // Chooses a tool of the panel's tools tab, as a click on its button does.
    void chooseTool(const QString& tool) const {
        PanelButton* found = nullptr;
        waitUntil([&] {
            for (DashboardView* dashboard : panel().panel()->findChildren<DashboardView*>())
                for (PanelButton* button : dashboard->findChildren<PanelButton*>())
                    if (button->text() == tool && button->isVisible())
                        found = button;
            return found != nullptr;
        });
        ASSERT_NE(found, nullptr) << "no tool " << tool.toStdString();
        found->click();
        spin(200);
    }

    static void key(const QString& keys) { run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }

    // The screen's pixels around a widget, as the X server shows them.
    static QImage shownAround(QWidget* widget) {
        const QRect area(widget->mapToGlobal(QPoint(-6, -6)), widget->size() + QSize(12, 12));
        QScreen* screen = widget->screen();
        const QRect inScreen = area.translated(-screen->geometry().topLeft());
        return screen->grabWindow(0, inScreen.x(), inScreen.y(), inScreen.width(), inScreen.height())
            .toImage();
    }

    static int changedPixels(const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return -1;
        int changed = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        return changed;
    }

    struct Stop {
        QPointer<QWidget> widget;
        int ringPixels = 0;
        bool ringAroundIt = false; // the style's ring, or the view's own
    };

    // Whether the ring is where the focus is: around the control (or the box it is drawn
    // in), or drawn by the view itself around its part that has the keyboard.
    static bool ringAround(QWidget* focused) {
        if (focused->property(ZandStyle::ownFocusRingProperty).toBool())
            return KeyboardFocus::ringTarget() == nullptr;
        QWidget* expected = focused->property(ZandStyle::focusRingAroundParentProperty).toBool()
                                ? focused->parentWidget()
                                : focused;
        return KeyboardFocus::ringTarget() == expected;
    }

    // Presses Tab until the focus comes back to where it started (or `limit` times) and
    // records each control it stops at, with the pixels that changed around it.
    std::vector<Stop> tabAround(QWidget* window, int limit) {
        std::vector<Stop> stops;
        QWidget* first = nullptr;
        for (int i = 0; i < limit; ++i) {
            QWidget* before = QApplication::focusWidget();
            QImage beforeImage;
            key(QStringLiteral("Tab"));
            if (!waitUntil([&] { return QApplication::focusWidget() != before; }, 3000))
                break;
            spin(120);
            QWidget* now = QApplication::focusWidget();
            if (now == nullptr || now->window() != window)
                break;
            if (now == first)
                break;
            if (first == nullptr)
                first = now;
            const bool ringThere = ringAround(now);
            // What the ring adds: the same place shown while the focus is elsewhere.
            const QImage focused = shownAround(now);
            now->clearFocus();
            spin(120);
            const QImage unfocused = shownAround(now);
            now->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(waitUntil([&] { return now->hasFocus(); })) << "the focus came back";
            spin(120);
            stops.push_back({now, changedPixels(focused, unfocused), ringThere});
        }
        return stops;
    }
};

// --- Ctrl+Q --------------------------------------------------------------------------

struct QuitCase {
    const char* window;
    std::function<QWidget*(KeyboardTest&)> open;
};

TEST_F(KeyboardTest, CtrlQQuitsFromEveryWindow) {
    QAction* quit = app_->quitAction();
    ASSERT_NE(quit, nullptr);
    ASSERT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The tray menu carries the same action, so the key it shows is this one.
    EXPECT_TRUE(app_->menu()->actions().contains(quit));

    const auto onPanel = [this] { return openPanel(QStringLiteral("Zand")); };
    const auto onGearMenu = [this] {
        QWidget* window = openPanel(QStringLiteral("Zand"));
        auto* header = window->findChild<PanelHeader*>();
        header->settingsButton()->click();
        EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        spin(200);
        return static_cast<QWidget*>(QApplication::activePopupWidget());
    };
    const auto onSettings = [this] {
        QWidget* window = app_->openWindow(KyroZandApp::workbench);
        int tries = 0;
        EXPECT_TRUE(waitUntil([&] {
            if (tries++ % 100 == 0)
                window->activateWindow();
            return window->isActiveWindow();
        }));
        spin(200);
        return window;
    };
    const auto inANote = [this] {
        QWidget* window = openPanel(QStringLiteral("Automations"), QStringLiteral("Notes"));
        QAbstractButton* add = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            add = window->findChild<QAbstractButton*>(QStringLiteral("newNoteButton"));
            return add != nullptr && add->isVisible();
        }));
        if (add == nullptr)
            return window;
        add->click();
        NotesEditor* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            editor = window->findChild<NotesEditor*>();
            return editor != nullptr && editor->hasFocus();
        }));
        return editor != nullptr ? static_cast<QWidget*>(editor) : window;
    };
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> cases = {
        {"the open panel", onPanel},
        {"the gear's menu", onGearMenu},
        {"the settings window", onSettings},
        {"a note being written", inANote},
    };
    for (const auto& [where, open] : cases) {
        QWidget* window = open();
        ASSERT_NE(window, nullptr) << where;
        QSignalSpy triggered(quit, &QAction::triggered);
        key(QStringLiteral("ctrl+q"));
        EXPECT_TRUE(waitUntil([&] { return triggered.count() == 1; })) << where;
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        panel().collapse();
        spin(200);
    }
}

TEST_F(KeyboardTest, CtrlQEndsTheRunningProgramInTheOrderlyWay) {
    app_.reset(); // the program below is the one that runs
    QTemporaryDir home;
    QProcess program;
    kyrozand::testing::startProgram(program, home);
    ASSERT_TRUE(program.waitForStarted());
    const QString pid = QString::number(program.processId());
    ASSERT_TRUE(waitUntil([&] {
        return !run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"), pid,
                     QStringLiteral("--name"), QStringLiteral("^KyroZand \u2014 ")})
                    .isEmpty();
    }));
    spin(500);
    // The system-wide key opens the panel with the keyboard in it; then Ctrl+Q.
    key(QStringLiteral("ctrl+alt+n"));
    ASSERT_TRUE(waitUntil([&] {
        return run(QStringLiteral("xdotool"),
                   {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
                   .trimmed() == pid;
    }));
    key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The stop saved what the program holds: the settings written at launch.
    QFile defaults(home.filePath(QStringLiteral("config/KyroZand/defaults.json")));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    EXPECT_TRUE(defaults.readAll().contains("\"migration.automations.v17\""));
}

// --- Tab and the ring ----------------------------------------------------------------

TEST_F(KeyboardTest, TabGoesThroughTheTimersInVisualOrderWithTheRingShown) {
    TimerManager::shared().setStoredConfiguredDuration(300);
    QWidget* window = openPanel(QStringLiteral("Automations"), QStringLiteral("Timers"));
    QPointer<TimersWidgetView> timers = window->findChild<TimersWidgetView*>();
    ASSERT_NE(timers, nullptr);
    ASSERT_TRUE(waitUntil([&] { return timers->isVisible(); }));
    // From the top: nothing has the keyboard yet.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    const std::vector<Stop> stops = tabAround(window, 60);
    ASSERT_TRUE(timers);
    QStringList inTimers;
    QStringList header;
    for (const Stop& stop : stops) {
        ASSERT_TRUE(stop.widget);
        const QString name = stop.widget->accessibleName().isEmpty()
                                 ? qobject_cast<QAbstractButton*>(stop.widget) != nullptr
                                       ? static_cast<QAbstractButton*>(stop.widget.data())->text()
                                       : QString::fromLatin1(stop.widget->metaObject()->className())
                                 : stop.widget->accessibleName();
        if (timers->isAncestorOf(stop.widget))
            inTimers << name;
        else if (window->findChild<PanelHeader*>()->isAncestorOf(stop.widget))
            header << name;
        // Every stop shows the ring: the place looks different with the focus there.
        EXPECT_GT(stop.ringPixels, 12) << name.toStdString();
        EXPECT_TRUE(stop.ringAroundIt) << name.toStdString();
    }
    // The header first, left to right, then the card top to bottom ("Reset" is disabled
    // while nothing runs, so Tab passes it).
    EXPECT_EQ(header, (QStringList{"Zand", "Tray", "Automations", "Keep this Zand open", "Settings",
                                   "Collapse Zand"}));
    EXPECT_EQ(inTimers, (QStringList{"Timer", "Stopwatch", "Pomodoro", "Hours", "Minutes", "Seconds",
                                     "1 minute", "5 minutes", "10 minutes", "25 minutes", "Start"}));
    // A field steps with the arrow keys, as a spin box does: 5 minutes become 6.
    for (const Stop& stop : stops)
        if (stop.widget->accessibleName() == QStringLiteral("Minutes"))
            stop.widget->setFocus(Qt::TabFocusReason);
    key(QStringLiteral("Up"));
    EXPECT_TRUE(waitUntil([] {
        return SettingsStore::shared().defaults().number(QStringLiteral("timers.configuredDuration")) ==
               360.0;
    }));
}

TEST_F(KeyboardTest, TabReachesEveryTrayButtonInVisualOrderWithTheRingShown) {
    // Names of the controls Tab stopped at inside `within`, in order; each shows the ring.
    const auto stopNames = [](const std::vector<Stop>& stops, const QWidget* within) {
        QStringList names;
        for (const Stop& stop : stops) {
            if (!stop.widget || !within->isAncestorOf(stop.widget))
                continue;
            const auto* button = qobject_cast<const QAbstractButton*>(stop.widget.data());
            const QString name = !stop.widget->accessibleName().isEmpty() ? stop.widget->accessibleName()
                                 : button != nullptr
                                     ? button->text()
                                     : QString::fromLatin1(stop.widget->metaObject()->className());
            names << name;
            EXPECT_GT(stop.ringPixels, 12) << name.toStdString();
            EXPECT_TRUE(stop.ringAroundIt) << name.toStdString();
        }
        return names;
    };
    ShelfStore& store = ShelfStore::shared();
    store.clear();
    QWidget* window = openPanel(QStringLiteral("Tray"));
    auto* card = window->findChild<DashboardView*>();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->findChild<ShelfView*>() != nullptr; }));
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // The send-to-device zone is a stop only while a device can receive.
    const bool canSend = ShelfAirDropper::shared().isAvailable();
    const QString zone = QStringLiteral("Send selected Tray items to a device");
    QStringList expected{QStringLiteral("Add Files\u2026")};
    if (canSend)
        expected << zone;
    EXPECT_EQ(stopNames(tabAround(window, 40), card), expected + QStringList({"Paste from Clipboard"}));

    for (int i = 0; i < 7; ++i)
        store.addText(QStringLiteral("Entry %1").arg(i));
    ASSERT_TRUE(waitUntil([&] { return window->findChild<ShelfView*>()->tiles().size() == 5; }));
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // Every tile shown is a stop of its own, newest first, between the row of buttons and
    // the rest of the stack.
    EXPECT_EQ(stopNames(tabAround(window, 40), card),
              expected + QStringList({"Show all items", "Paste from clipboard", "Clear Tray", "Entry 6",
                                      "Entry 5", "Entry 4", "Entry 3", "Entry 2", "Show 2 more items"}));

    // Space presses the button that has the keyboard: the stack opens.
    auto* view = window->findChild<ShelfView*>();
    view->stackTile()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view->stackTile()->hasFocus(); }));
    key(QStringLiteral("space"));
    EXPECT_TRUE(waitUntil([&] { return view->isStackExpanded(); }));
    store.clear();
}

// With the real pointer and keys: a click gives a Tray tile the keyboard, the arrows go
// on from it, a preview closed with Escape gives it back, and Delete on every tile keeps
// it in the Tray until the empty Tray's "Paste from Clipboard" has it.
TEST_F(KeyboardTest, ATrayTileKeepsTheKeyboardThroughAClickAPreviewAndDeletes) {
    ShelfStore& store = ShelfStore::shared();
    store.clear();
    for (int i = 0; i < 7; ++i)
        store.addText(QStringLiteral("Entry %1").arg(i));
    QWidget* window = openPanel(QStringLiteral("Tray"));
    ShelfView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        view = window->findChild<ShelfView*>();
        return view != nullptr && view->isVisible() && view->tiles().size() == 5;
    }));
    const auto focused = [] {
        const auto* tile = qobject_cast<ShelfTileView*>(QApplication::focusWidget());
        return tile != nullptr ? tile->item().text() : QString();
    };
    const QPoint centre = view->tiles().at(1)->mapToGlobal(view->tiles().at(1)->rect().center());
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(waitUntil([&] { return focused() == QStringLiteral("Entry 5"); })) << "the click gave it";
    key(QStringLiteral("Right"));
    ASSERT_TRUE(waitUntil([&] { return focused() == QStringLiteral("Entry 4"); }));

    ShelfQuickLookController& preview = ShelfQuickLookController::shared();
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] { return preview.window() != nullptr && preview.window()->isActiveWindow(); }));
    // The preview takes the keys with no control of its own: it holds the focus itself, the
    // one node a screen reader finds focused.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == preview.window(); }))
        << "no control had the focus while the preview took the keys";
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(preview.window())->state().focused);
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow() && focused() == QStringLiteral("Entry 4"); }))
        << "the keyboard came back";
    EXPECT_FALSE(preview.isVisible());

    for (qsizetype left = store.items().size(); left > 0; --left) {
        key(QStringLiteral("Delete"));
        ASSERT_TRUE(waitUntil([&] { return store.items().size() == left - 1; })) << left;
        if (left > 1) {
            ASSERT_FALSE(focused().isEmpty()) << "a tile has the keyboard with " << left - 1 << " left";
        }
    }
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pasteFromClipboard"));
}

TEST_F(KeyboardTest, ToDoRowsTakeTheKeyboardSpaceCompletesDeleteRemoves) {
    TodosStore& store = TodosStore::shared();
    store.add(QStringLiteral("Water the plants"));
    store.add(QStringLiteral("Call the bank"));
    ASSERT_EQ(store.todos().size(), 2u);
    QWidget* window = openPanel(QStringLiteral("Automations"), QStringLiteral("To-dos"));
    QPointer<TodosListView> list;
    // Reached by Tab alone (the list is looked up each time: a late switch of the tab
    // builds the tool anew).
    bool reached = false;
    for (int i = 0; i < 40 && !reached; ++i) {
        QWidget* before = QApplication::focusWidget();
        key(QStringLiteral("Tab"));
        waitUntil([&] { return QApplication::focusWidget() != before; }, 2000);
        list = window->findChild<TodosListView*>();
        reached = list != nullptr && list->hasFocus();
    }
    ASSERT_TRUE(reached);
    ASSERT_TRUE(list->currentKey().has_value());
    const zand::Uuid first = list->currentKey()->id;
    const QString firstTitle = list->find(*list->currentKey())->item.title;
    // The ring is drawn around the row: the list looks different with the focus in it.
    const QImage focused = shownAround(list);
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitUntil([&] {
        for (const TodoItem& item : store.todos())
            if (item.id == first)
                return item.done;
        return false;
    }));
    // The keyboard stays with the to-do it completed.
    EXPECT_EQ(list->currentKey()->id, first);
    key(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return store.todos().size() == 1u; }));
    EXPECT_NE(store.todos().front().title, firstTitle);
    // The row that took its place has the keyboard.
    ASSERT_TRUE(list->currentKey().has_value());
    EXPECT_EQ(list->currentKey()->id, store.todos().front().id);
    list->clearFocus();
    spin(200);
    EXPECT_GT(changedPixels(focused, shownAround(list)), 12);
}

TEST_F(KeyboardTest, SettingsTabFollowsTheViewWithTheRingAndEscapeCloses) {
    QPointer<QWidget> window = app_->openWindow(KyroZandApp::workbench);
    ASSERT_NE(window, nullptr);
    int tries = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (tries++ % 100 == 0)
            window->activateWindow();
        return window->isActiveWindow();
    }));
    auto* root = window->findChild<SettingsRootView*>();
    ASSERT_NE(root, nullptr);
    spin(300);
    const std::vector<Stop> stops = tabAround(window, 80);
    ASSERT_GE(stops.size(), 5u);
    QWidget* previous = nullptr;
    for (const Stop& stop : stops) {
        ASSERT_TRUE(stop.widget);
        const std::string what =
            stop.widget->metaObject()->className() + std::string(" ") +
            stop.widget->accessibleName().toStdString() +
            (qobject_cast<QAbstractButton*>(stop.widget)
                 ? " " + static_cast<QAbstractButton*>(stop.widget.data())->text().toStdString()
                 : std::string());
        // No stop is a bare scrolling page, and every stop shows the ring.
        EXPECT_EQ(qobject_cast<QScrollArea*>(stop.widget), nullptr) << what;
        EXPECT_GT(stop.ringPixels, 12) << what;
        EXPECT_TRUE(stop.ringAroundIt) << what;
        // Within the pane, each stop is below the one before or beside it on its right.
        if (previous != nullptr && root->paneView()->isAncestorOf(previous) &&
            root->paneView()->isAncestorOf(stop.widget)) {
            const QRect a(previous->mapToGlobal(QPoint()), previous->size());
            const QRect b(stop.widget->mapToGlobal(QPoint()), stop.widget->size());
            const bool below = b.center().y() > a.bottom();
            const bool besideRight =
                b.center().y() >= a.top() && b.center().y() <= a.bottom() && b.left() >= a.left();
            EXPECT_TRUE(below || besideRight) << what;
        }
        previous = stop.widget;
    }
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return window == nullptr || !window->isVisible(); }));
}

// --- Names ---------------------------------------------------------------------------

struct Node {
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
};

void collectTree(QAccessibleInterface* node, std::vector<Node>& into, int depth = 0) {
    if (node == nullptr || depth > 60)
        return;
    into.push_back({node->role(), node->text(QAccessible::Name), node->state()});
    for (int i = 0; i < node->childCount(); ++i)
        collectTree(node->child(i), into, depth + 1);
}

std::vector<Node> treeOf(QWidget* window) {
    std::vector<Node> nodes;
    collectTree(QAccessible::queryAccessibleInterface(window), nodes);
    return nodes;
}

const Node* findNode(const std::vector<Node>& nodes, QAccessible::Role role, const QString& name) {
    for (const Node& node : nodes)
        if (node.role == role && node.name == name)
            return &node;
    std::string seen;
    for (const Node& node : nodes)
        seen += std::to_string(node.role) + ":" + node.name.toStdString() + " | ";
    ADD_FAILURE() << "no " << std::to_string(role) << " named " << name.toStdString() << " among " << seen;
    return nullptr;
}

TEST_F(KeyboardTest, AssistiveTechnologiesReadWhatEachControlChanges) {
    TodosStore::shared().add(QStringLiteral("Water the plants"));
    QWidget* window = openPanel(QStringLiteral("Zand"));
    std::vector<Node> nodes = treeOf(window);
    // The tabs are a tab list whose selected tab says so.
    EXPECT_NE(findNode(nodes, QAccessible::PageTabList, QStringLiteral("Tabs")), nullptr);
    const Node* zand = findNode(nodes, QAccessible::PageTab, QStringLiteral("Zand"));
    const Node* tray = findNode(nodes, QAccessible::PageTab, QStringLiteral("Tray"));
    ASSERT_NE(zand, nullptr);
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(zand->state.selected);
    EXPECT_FALSE(tray->state.selected);

    // The timers' switch, fields and presets are in the tree, by name.
    TimerManager::shared().setStoredConfiguredDuration(300);
    panel().setTab(QStringLiteral("Automations"));
    spin(200);
    chooseTool(QStringLiteral("Timers"));
    nodes = treeOf(window);
    EXPECT_NE(findNode(nodes, QAccessible::PageTab, QStringLiteral("Timers")), nullptr);
    EXPECT_NE(findNode(nodes, QAccessible::RadioButton, QStringLiteral("Timer")), nullptr);
    for (const char* field : {"Hours", "Minutes", "Seconds"})
        EXPECT_NE(findNode(nodes, QAccessible::SpinBox, QString::fromLatin1(field)), nullptr) << field;
    for (const char* preset : {"1 minute", "5 minutes", "10 minutes", "25 minutes"}) {
        const Node* chip = findNode(nodes, QAccessible::Button, QString::fromLatin1(preset));
        ASSERT_NE(chip, nullptr) << preset;
        // The chip of the duration set is the selected one.
        EXPECT_EQ(chip->state.selected, chip->name == QStringLiteral("5 minutes")) << preset;
    }
    EXPECT_NE(findNode(nodes, QAccessible::Button, QStringLiteral("Start")), nullptr);

    // The notes' "+" and the to-do field are named; a to-do row is a check box.
    chooseTool(QStringLiteral("Notes"));
    nodes = treeOf(window);
    EXPECT_NE(findNode(nodes, QAccessible::Button, QStringLiteral("New note")), nullptr);
    chooseTool(QStringLiteral("To-dos"));
    nodes = treeOf(window);
    EXPECT_NE(findNode(nodes, QAccessible::EditableText, QStringLiteral("Add a to-do")), nullptr);
    EXPECT_NE(findNode(nodes, QAccessible::CheckBox, QStringLiteral("Water the plants")), nullptr);

    // Every control the keyboard reaches in the panel has a name.
    for (QWidget* control : KeyboardFocus::visualOrder(window)) {
        if (!control->isVisibleTo(window))
            continue;
        QAccessibleInterface* described = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(described, nullptr);
        EXPECT_FALSE(described->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
    }

    // The Pomodoro steppers say what each button changes.
    QWidget* settings = app_->openWindow(KyroZandApp::workbench);
    auto* root = settings->findChild<SettingsRootView*>();
    root->setPane(SettingsPane::timers);
    ASSERT_TRUE(waitUntil([&] { return root->paneView() != nullptr; }));
    QStringList stepNames;
    for (QToolButton* button : root->paneView()->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("+") || button->text() == QStringLiteral("\u2212"))
            stepNames << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    stepNames.sort();
    EXPECT_EQ(stepNames,
              (QStringList{"Decrease focus minutes", "Decrease long break minutes",
                           "Decrease sessions before long break", "Decrease short break minutes",
                           "Increase focus minutes", "Increase long break minutes",
                           "Increase sessions before long break", "Increase short break minutes"}));
}

// --- The wheel and the groove ----------------------------------------------------------

TEST_F(KeyboardTest, AWheelOverAClosedListScrollsThePageInEveryPane) {
    auto* window = qobject_cast<QMainWindow*>(app_->openWindow(KyroZandApp::workbench));
    ASSERT_NE(window, nullptr);
    auto* root = window->findChild<SettingsRootView*>();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    int combos = 0;
    for (SettingsPane pane : settingsPane::all()) {
        root->setPane(pane);
        if (root->paneView() == nullptr)
            continue;
        spin(200);
        for (QComboBox* combo : root->paneView()->findChildren<QComboBox*>()) {
            if (!combo->isVisibleTo(window) || !combo->isEnabled() || combo->count() < 2)
                continue;
            auto* page = qobject_cast<QScrollArea*>(combo->parentWidget());
            for (QWidget* w = combo->parentWidget(); w != nullptr && page == nullptr; w = w->parentWidget())
                page = qobject_cast<QScrollArea*>(w);
            if (page != nullptr)
                page->ensureWidgetVisible(combo);
            spin(100);
            // In the middle of the list, so either way would change it.
            combo->setCurrentIndex(combo->count() / 2);
            const int chosen = combo->currentIndex();
            const QPoint centre = combo->mapToGlobal(combo->rect().center());
            run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
            spin(100);
            for (const char* button : {"5", "5", "4"})
                run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::fromLatin1(button)});
            spin(300);
            EXPECT_EQ(combo->currentIndex(), chosen)
                << settingsPane::title(pane).toStdString() << ": " << combo->objectName().toStdString();
            EXPECT_FALSE(combo->view()->isVisible());
            ++combos;
        }
    }
    EXPECT_GE(combos, 3);
}

TEST_F(KeyboardTest, AClickOnTheVolumeGrooveSetsTheVolumeThere) {
    QWidget host;
    host.resize(240, 40);
    auto* volume = new QSlider(Qt::Horizontal, &host);
    volume->setRange(0, 1000);
    volume->setGeometry(20, 13, 200, 14);
    volume->setStyleSheet(MediaPlayerCard::volumeStyle(QColor(0x6A, 0xA8, 0xFF)));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, kyrozand::testing::entryMsLeft()));
    for (double at : {0.25, 0.75, 0.5}) {
        QTest::mouseClick(volume, Qt::LeftButton, Qt::NoModifier, QPoint(static_cast<int>(200 * at), 7));
        EXPECT_NEAR(volume->value(), 1000 * at, 40) << at;
    }
}

} // namespace
