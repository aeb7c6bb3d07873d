#include "KyroZandApp.h"

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/AutomationsFeature.h"
#include "Features/Calendar/CalendarFeature.h"
#include "Features/Hud/HudFeature.h"
#include "Features/Media/MediaFeature.h"
#include "Features/Mirror/MirrorFeature.h"
#include "Features/Notes/NotesFeature.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Shelf/ShelfFeature.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Shortcuts/ShortcutsFeature.h"
#include "Features/SystemEvents/SystemEventsFeature.h"
#include "Features/Timers/TimersFeature.h"
#include "Features/Todos/TodosFeature.h"
#include "Features/Todos/TodosStore.h"
#include "Modules/ModuleStore.h"
#include "Panel/ZandPanelView.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/NativePlugins.h"
#include "Plugins/PluginIndex.h"
#include "Plugins/Views/PluginViews.h"
#include "Settings/SettingsWindow.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/AccessibleApplication.h"
#include "Support/AppPaths.h"
#include "Support/BringForward.h"
#include "Support/ColorText.h"
#include "Support/FieldPaste.h"
#include "Support/LeftoverFiles.h"
#include "Support/ProgramIdentity.h"
#include "Support/SettingsNotice.h"
#include "Support/SettingsStore.h"
#include "Support/SystemTray.h"
#include "Support/WindowPlacement.h"
#include "Support/X11.h"
#include "Support/ZandStyle.h"
#include "Workspace/WorkspaceViews.h"
#include "ZandMenu.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTimer>

namespace kyrozand {

// "square.stack.3d.up": three layers stacked upwards, drawn rather than looked up, so
// the item looks the same under every icon theme. White lines on a dark halo: a tray
// may be light or dark, and the shape stands out on either.
QIcon KyroZandApp::menuBarIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double unit = size / 16.0;
        const auto layerPath = [&](double top) {
            QPainterPath path;
            path.moveTo(8 * unit, top * unit);
            path.lineTo(14 * unit, (top + 2.8) * unit);
            path.lineTo(8 * unit, (top + 5.6) * unit);
            path.lineTo(2 * unit, (top + 2.8) * unit);
            path.closeSubpath();
            return path;
        };
        const double tops[] = {8.4, 5.4, 2.4};
        QPen halo(QColor(0x14, 0x14, 0x18), 3.2 * unit);
        halo.setJoinStyle(Qt::RoundJoin);
        QPen line(Qt::white, 1.3 * unit);
        line.setJoinStyle(Qt::RoundJoin);
        // Each layer with its halo over the ones below it, bottom first.
        for (int i = 0; i < 3; ++i) {
            const QPainterPath path = layerPath(tops[i]);
            painter.strokePath(path, halo);
            painter.fillPath(path, i == 2 ? QColor(Qt::white) : QColor(0x14, 0x14, 0x18));
            painter.strokePath(path, line);
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace {

// The dark scheme with the user's accent colour, as the settings and workspace editor
// windows show it; taken from the settings when the window is made.
void applyDarkAccent(QWidget* window) {
    window->setPalette(ZandStyle::palette(colorFromHex(SettingsStore::shared().accentHex())));
    window->setAutoFillBackground(true);
}

QString windowKey(const QString& identifier, const std::optional<QString>& value) {
    return value ? identifier + QChar(0x1F) + *value : identifier;
}

} // namespace

KyroZandApp::KyroZandApp(QObject* parent) : QObject(parent), delegate_(new AppDelegate(this)) {
    // One look for every window, pop-up list and menu of the program.
    ZandStyle::install(colorFromHex(SettingsStore::shared().accentHex()));
    // Its menus that stand alone (the panels' gear) are found by screen readers.
    AccessibleApplication::install();
    // Every paste into its fields reads the clipboard without waiting on its owner.
    FieldPaste::install();
    ShelfController* shelf = &delegate_->shelf();
    openHere_ = new QAction(QStringLiteral("Open Zand Here"), this);
    openHere_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    openHere_->setShortcutContext(Qt::ApplicationShortcut);
    connect(openHere_, &QAction::triggered, shelf, [shelf] { shelf->openAtPointer(std::nullopt, true); });
    quit_ = ZandMenu::makeQuitAction(this);
    connect(shelf, &ShelfController::panelsChanged, this, &KyroZandApp::offerApplicationKeys);
    ZandPanelView::setApplicationOpenWindow([this](const QString& identifier) { openWindow(identifier); });
    // A desktop without a system tray (GNOME without an extension) shows no tray item,
    // so its menu (Settings, Quit, the panel commands) comes from the panels' gear; so
    // does one whose tray has not answered yet.
    ZandPanelView::setApplicationGearMenu(
        [this]() -> QMenu* { return SystemTray::shared().hasTray() ? nullptr : menu_; });
    WorkspaceViews::install([this](const QString& identifier, const std::optional<QString>& value) {
        openWindow(identifier, value);
    });
    SettingsWindow::install();
    installMirror();
    NativePlugins::install();
    PluginViews::install();
    TimersFeature::install();
    NotesFeature::install();
    SystemEventsFeature::install();
    TodosFeature::install();
    ShortcutsFeature::install();
    AutomationsFeature::install([this](const QString& identifier) { openWindow(identifier); });
    MediaFeature::install();
    HudFeature::install();
    ShelfFeature::install();
    CalendarFeature::install();
}

KyroZandApp::~KyroZandApp() {
    ZandPanelView::setApplicationGearMenu(nullptr);
    terminate();
    for (const QPointer<QWidget>& window : std::as_const(windows_))
        delete window.data();
    delete menu_;
}

int KyroZandApp::removeLeftoverTemporaries(const QDateTime& startedAt) {
    const auto path = [](const std::filesystem::path& file) { return QString::fromStdString(file.string()); };
    const std::filesystem::path automations = AutomationStore::defaultDirectory();
    return LeftoverFiles::removeStaleTemporaries(
        {AppPaths::userDefaultsFile(), ModuleStore::defaultFileURL(), NotesStore::defaultFilePath(),
         NotesStore::defaultFilePath() + QStringLiteral(".corrupt"), TodosStore::defaultFilePath(),
         ShelfStore::defaultFilePath(), path(automations / zand::WorkflowFiles::libraryName),
         path(automations / zand::WorkflowFiles::historyName),
         path(NativePluginStore::defaultDirectory() / PluginIndex::fileName)},
        startedAt);
}

void KyroZandApp::launch() {
    delegate_->applicationDidFinishLaunching();
    ProgramIdentity::applyWindowIcon();
    buildMenuBarItem();
    SettingsNotice::shared().announce();
    // The notes and the to-dos start reading their files now, each on a thread of its
    // own, so trouble with them is told at start, not first when their tool is opened.
    (void)NotesStore::shared();
    (void)TodosStore::shared();
}

void KyroZandApp::buildMenuBarItem() {
    if (menu_ != nullptr)
        return;
    menu_ = new ZandMenu(
        delegate_->shelf(), [this] { openWindow(workbench); }, quit_);
    // Qt's tray icon asks the tray synchronously when it is made: it is made only once the
    // tray has answered the same questions asynchronously.
    SystemTray& tray = SystemTray::shared();
    connect(&tray, &SystemTray::stateChanged, this, &KyroZandApp::showTrayIconOnceAnswered);
    tray.ask();
    showTrayIconOnceAnswered();
}

void KyroZandApp::showTrayIconOnceAnswered() {
    if (tray_ != nullptr || menu_ == nullptr || SystemTray::shared().state() != SystemTray::State::answered)
        return;
    tray_ = SystemTray::shared().makeIcon(menuBarIcon(), menu_, this);
    if (tray_ == nullptr)
        return; // the tray stopped answering: the gear has the menu
    tray_->setToolTip(QStringLiteral("KyroZand"));
    // A left click shows the same menu, as a menu-bar item's does.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu_->popup(QCursor::pos());
    });
}

void KyroZandApp::terminate() {
    delegate_->applicationWillTerminate();
}

int KyroZandApp::run() {
    QApplication::setQuitOnLastWindowClosed(false);
    x11::keepClockToServerTimes();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KyroZandApp::terminate);
    // The panels first, then the tray item's menu and the question to the desktop's tray,
    // on the next turn.
    QTimer::singleShot(0, this, [this] {
        delegate_->applicationDidFinishLaunching();
        QTimer::singleShot(0, this, &KyroZandApp::launch);
    });
    return QApplication::exec();
}

// A key of an action is live only while a widget that carries the action is visible;
// the panels always are, so every window of the application carries it.
void KyroZandApp::offerApplicationKeys() {
    for (const auto& [key, panel] : delegate_->shelf().panels())
        if (panel->panel() != nullptr)
            panel->panel()->addActions({openHere_, quit_});
}

QWidget* KyroZandApp::window(const QString& identifier, const std::optional<QString>& value) const {
    return windows_.value(windowKey(identifier, value)).data();
}

QWidget* KyroZandApp::openWindow(const QString& identifier, const std::optional<QString>& value) {
    const QString key = windowKey(identifier, value);
    QWidget* window = windows_.value(key).data();
    if (window == nullptr) {
        window = makeWindow(identifier, value);
        if (window == nullptr)
            return nullptr;
        windows_.insert(key, window);
        WindowPlacement::open(window, window->size());
        window->raise();
        window->activateWindow();
    } else {
        // Wherever the user left it: another desktop, minimised, under other windows.
        bringForward(window);
    }
    return window;
}

QWidget* KyroZandApp::makeWindow(const QString& identifier, const std::optional<QString>& value) {
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->addActions({openHere_, quit_});
    // Each window's content comes from its own part of the program; an empty one stands
    // in until that part exists.
    window->setCentralWidget(new QWidget(window));
    if (identifier == workbench) {
        window->setWindowTitle(QStringLiteral("KyroZand Settings"));
        applyDarkAccent(window);
        ShelfController* shelf = &delegate_->shelf();
        // The command menu stays in the window. Offered to a desktop's global menu, Qt
        // registers the window with its registrar synchronously (as soon as the bar is made
        // on the window) and again when it goes: a registrar that never answers held the
        // program 25 s each, and a quit past its time limit. So the bar is made apart,
        // kept off the global menu, and only then put on the window.
        auto* bar = new QMenuBar;
        bar->setNativeMenuBar(false);
        window->setMenuBar(bar);
        QMenu* commands = bar->addMenu(QStringLiteral("Zand"));
        commands->addAction(openHere_);
        commands->addAction(QStringLiteral("Open on All Displays"), window, [shelf] { shelf->openAll(); });
        commands->addAction(QStringLiteral("Collapse All"), window, [shelf] { shelf->collapse(); });
        window->setCentralWidget(SettingsWindow::content(*shelf));
        window->resize(window->sizeHint());
        // Escape closes the settings window, as it does a desktop's own preferences; a
        // control that uses the key itself (an open list) takes it first.
        auto* close = new QAction(window);
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        close->setShortcutContext(Qt::WindowShortcut);
        connect(close, &QAction::triggered, window, &QWidget::close);
        window->addAction(close);
    } else if (identifier == workspaceEditor) {
        window->setWindowTitle(QStringLiteral("Customize Workspace"));
        window->resize(1040, 740);
        applyDarkAccent(window);
        if (value)
            window->setCentralWidget(WindowPlacement::scrollingWhenSmall(WorkspaceViews::customizeWindow(
                *value, [this](const QString& id, const std::optional<QString>& v) { openWindow(id, v); })));
    } else if (identifier == automations) {
        window->setWindowTitle(QStringLiteral("KyroZand Automations"));
        window->resize(1240, 780);
        applyDarkAccent(window);
        window->setCentralWidget(WindowPlacement::scrollingWhenSmall(
            AutomationsFeature::editorWindowContent([this] { openWindow(workbench); })));
    } else {
        delete window;
        return nullptr;
    }
    return window;
}

} // namespace kyrozand
