#include "KyroZandApp.h"

#include "AppDelegate.h"
#include "DisplayShelfController.h"
#include "Features/Automations/AutomationsFeature.h"
#include "Features/Calendar/CalendarFeature.h"
#include "Features/Hud/HudFeature.h"
#include "Features/Media/MediaFeature.h"
#include "Features/Mirror/MirrorFeature.h"
#include "Features/Notes/NotesFeature.h"
#include "Features/Shelf/ShelfFeature.h"
#include "Features/Shortcuts/ShortcutsFeature.h"
#include "Features/SystemEvents/SystemEventsFeature.h"
#include "Features/Timers/TimersFeature.h"
#include "Features/Todos/TodosFeature.h"
#include "Panel/ZandPanelView.h"
#include "Plugins/NativePlugins.h"
#include "Plugins/Views/PluginViews.h"
#include "Settings/SettingsWindow.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Support/ColorText.h"
#include "Support/SettingsNotice.h"
#include "Support/SettingsStore.h"
#include "Support/WindowPlacement.h"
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
namespace {

// "square.stack.3d.up": three layers stacked upwards, drawn rather than looked up, so
// the item looks the same under every icon theme.
QIcon menuBarIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double unit = size / 16.0;
        QPen pen(Qt::white, 1.2 * unit);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        const auto layer = [&](double top, bool filled) {
            QPainterPath path;
            path.moveTo(8 * unit, top * unit);
            path.lineTo(14.5 * unit, (top + 3) * unit);
            path.lineTo(8 * unit, (top + 6) * unit);
            path.lineTo(1.5 * unit, (top + 3) * unit);
            path.closeSubpath();
            painter.fillPath(path, filled ? QColor(Qt::white) : QColor(0, 0, 0, 160));
            painter.drawPath(path);
        };
        layer(8.5, false);
        layer(5.5, false);
        layer(2.5, true);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The dark scheme with the user's accent colour, as the settings and workspace editor
// windows show it; taken from the settings when the window is made.
void applyDarkAccent(QWidget* window) {
    const QColor accent = colorFromHex(SettingsStore::shared().accentHex());
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x22));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Base, QColor(0x16, 0x16, 0x1A));
    palette.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x2A));
    palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Button, QColor(0x2A, 0x2A, 0x30));
    palette.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::ToolTipBase, QColor(0x2A, 0x2A, 0x30));
    palette.setColor(QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::PlaceholderText, QColor(0x88, 0x88, 0x90));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Link, accent);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

QString windowKey(const QString& identifier, const std::optional<QString>& value) {
    return value ? identifier + QChar(0x1F) + *value : identifier;
}

} // namespace

KyroZandApp::KyroZandApp(QObject* parent) : QObject(parent), delegate_(new AppDelegate(this)) {
    ShelfController* shelf = &delegate_->shelf();
    openHere_ = new QAction(QStringLiteral("Open Zand Here"), this);
    openHere_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    openHere_->setShortcutContext(Qt::ApplicationShortcut);
    connect(openHere_, &QAction::triggered, shelf, [shelf] { shelf->openAtPointer(std::nullopt, true); });
    connect(shelf, &ShelfController::panelsChanged, this, &KyroZandApp::offerOpenHereKey);
    ZandPanelView::setApplicationOpenWindow([this](const QString& identifier) { openWindow(identifier); });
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
    terminate();
    for (const QPointer<QWidget>& window : std::as_const(windows_))
        delete window.data();
    delete menu_;
}

void KyroZandApp::launch() {
    delegate_->applicationDidFinishLaunching();
    buildMenuBarItem();
    SettingsNotice::shared().announce();
}

void KyroZandApp::buildMenuBarItem() {
    if (menu_ != nullptr)
        return;
    menu_ = new ZandMenu(delegate_->shelf(), [this] { openWindow(workbench); });
    tray_ = new QSystemTrayIcon(menuBarIcon(), this);
    tray_->setToolTip(QStringLiteral("KyroZand"));
    tray_->setContextMenu(menu_);
    // A left click shows the same menu, as a menu-bar item's does.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu_->popup(QCursor::pos());
    });
    tray_->show();
}

void KyroZandApp::terminate() {
    delegate_->applicationWillTerminate();
}

int KyroZandApp::run() {
    QApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KyroZandApp::terminate);
    // The panels first, then the tray item, whose set-up asks the session bus about
    // the desktop's tray, on the next turn: the panels are up without waiting for it.
    QTimer::singleShot(0, this, [this] {
        delegate_->applicationDidFinishLaunching();
        QTimer::singleShot(0, this, &KyroZandApp::launch);
    });
    return QApplication::exec();
}

// A key of an action is live only while a widget that carries the action is visible;
// the panels always are, so every window of the application carries it.
void KyroZandApp::offerOpenHereKey() {
    for (const auto& [key, panel] : delegate_->shelf().panels())
        if (panel->panel() != nullptr)
            panel->panel()->addAction(openHere_);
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
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* KyroZandApp::makeWindow(const QString& identifier, const std::optional<QString>& value) {
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->addAction(openHere_);
    // Each window's content comes from its own part of the program; an empty one stands
    // in until that part exists.
    window->setCentralWidget(new QWidget(window));
    if (identifier == workbench) {
        window->setWindowTitle(QStringLiteral("KyroZand Settings"));
        applyDarkAccent(window);
        ShelfController* shelf = &delegate_->shelf();
        QMenu* commands = window->menuBar()->addMenu(QStringLiteral("Zand"));
        commands->addAction(openHere_);
        commands->addAction(QStringLiteral("Open on All Displays"), window, [shelf] { shelf->openAll(); });
        commands->addAction(QStringLiteral("Collapse All"), window, [shelf] { shelf->collapse(); });
        window->setCentralWidget(SettingsWindow::content(*shelf));
        window->resize(window->sizeHint());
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
