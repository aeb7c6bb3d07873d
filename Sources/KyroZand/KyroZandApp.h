#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QAction;
class QIcon;
class QSystemTrayIcon;
class QWidget;

class QDateTime;

namespace kyrozand {

class AppDelegate;
class ZandMenu;

// The application: its delegate, its windows opened by identifier, and the menu-bar
// (tray) item. The notch panels are not among these windows; the delegate's panel
// controller makes them.
//
// Windows are opened by identifier: "workbench" (the settings window, which carries
// the "Zand" command menu), "workspace-editor" (one window per display UUID value) and
// "automations". Opening one that is open brings it forward. Closing any of them
// leaves the application running.
class KyroZandApp final : public QObject {
    Q_OBJECT
public:
    static inline const QString workbench = QStringLiteral("workbench");
    static inline const QString workspaceEditor = QStringLiteral("workspace-editor");
    static inline const QString automations = QStringLiteral("automations");

    explicit KyroZandApp(QObject* parent = nullptr);
    ~KyroZandApp() override;

    // Removes the temporary files that interrupted saves of any store left beside its
    // file (the settings, modules, notes, to-dos, Tray, workflows, workflow history and
    // plugin index), when they are older than `startedAt`. Only the one running
    // instance may call it, before any store writes.
    static int removeLeftoverTemporaries(const QDateTime& startedAt);

    [[nodiscard]] AppDelegate& delegate() const { return *delegate_; }

    // Builds the menu-bar item, finishes launching on the event loop's first turn and
    // runs the loop; the termination sequence runs when the loop is asked to quit.
    int run();
    // The delegate's launch sequence and the menu-bar item's menu, at once (the event
    // loop does the same over its first turns). The item itself shows once the desktop's
    // system tray has answered (SystemTray), at once where it answers at once.
    void launch();
    void terminate();

    // Opens (or brings forward) the window of an identifier, for a value when the
    // identifier is a window group, and activates it. Returns the window.
    QWidget* openWindow(const QString& identifier, const std::optional<QString>& value = std::nullopt);
    [[nodiscard]] QWidget* window(const QString& identifier,
                                  const std::optional<QString>& value = std::nullopt) const;

    [[nodiscard]] ZandMenu* menu() const { return menu_; }
    // "Open Zand Here" with Ctrl+Shift+N, the settings window's command; its key works
    // whenever any window of the application is active, the panels included.
    [[nodiscard]] QAction* openHereAction() const { return openHere_; }
    // "Quit KyroZand" with Ctrl+Q, the tray menu's item; its key works whenever any window
    // of the application is active, as the menu shows it.
    [[nodiscard]] QAction* quitAction() const { return quit_; }
    // None until the system tray has answered.
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return tray_; }
    // The tray item's icon, drawn to stand out on light and dark trays alike.
    [[nodiscard]] static QIcon menuBarIcon();

private:
    void buildMenuBarItem();
    void showTrayIconOnceAnswered();
    QWidget* makeWindow(const QString& identifier, const std::optional<QString>& value);
    void offerApplicationKeys();

    AppDelegate* delegate_;
    ZandMenu* menu_ = nullptr;
    QAction* openHere_ = nullptr;
    QAction* quit_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QHash<QString, QPointer<QWidget>> windows_;
};

} // namespace kyrozand
