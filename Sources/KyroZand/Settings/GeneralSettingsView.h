#pragma once

// The General pane: how panels open, on which displays they run, launch at login, the
// hot key's state, the version and quitting. It only writes settings and calls the
// panel controller, which applies the settings itself.

#include <QPointer>

#include "Settings/SettingsForm.h"
#include "Support/AccessibilityBus.h"
#include "Support/LoginItem.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QSlider;

namespace kyrozand {

class SettingsStore;
class ShelfController;
class SystemTray;

class GeneralSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    // Fine steps of the continuous delay slider over 0…1 s.
    static constexpr int delaySteps = 1000;

    GeneralSettingsView(ShelfController& controller, SettingsStore& settings, QWidget* parent = nullptr);
    // With the system tray that `tray` asks (the session's, above).
    GeneralSettingsView(ShelfController& controller, SettingsStore& settings, SystemTray& tray,
                        QWidget* parent = nullptr);

    // "Ctrl+Alt+N (system-wide)" or why it is not.
    [[nodiscard]] static QString shortcutText(bool available);
    // Said once, in the System section, when the desktop shows no system tray.
    [[nodiscard]] static QString noSystemTrayText();
    // Said there instead while the system tray has not answered.
    [[nodiscard]] static QString systemTrayWaitsText();
    // Said there instead once the system tray stopped answering while the icon was made.
    [[nodiscard]] static QString systemTrayStoppedText();
    // Said in the System section while screen readers cannot reach the program because of
    // the accessibility bus (empty for a state that is not said).
    [[nodiscard]] static QString accessibilityBusText(AccessibilityBus::State state);
    // Said beside "Launch at login" when the program runs from a build folder.
    [[nodiscard]] static QString notInstalledText();
    // Said beside "Launch at login" when the autostart entry starts something other than
    // this program; empty otherwise.
    [[nodiscard]] static QString loginEntryText(const LoginItem::Entry& entry);
    // What a click on the switch that changed nothing says: what was asked, then why.
    [[nodiscard]] static QString loginChangeFailedText(bool on, const QString& reason);
    // The version the program was built as, "dev" when it has none.
    [[nodiscard]] static QString versionText();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildBehavior();
    void buildDisplays();
    void buildSystem();
    void refreshSettings();
    void refreshDisplays();
    void refreshPanelCount();
    void refreshSystemTray();
    void refreshAccessibilityBus();
    void showLaunchAtLogin(const QString& failure = QString());
    void launchAtLoginToggled(bool on);

    ShelfController& controller_;
    SettingsStore& settings_;
    SystemTray& tray_;
    QFormLayout* behavior_ = nullptr;
    QCheckBox* openOnHover_ = nullptr;
    QSlider* delay_ = nullptr;
    QLabel* delayText_ = nullptr;
    QFormLayout* displays_ = nullptr;
    QLabel* runningCount_ = nullptr;
    QCheckBox* showOnAll_ = nullptr;
    QList<QPointer<QWidget>> displayRows_;
    QCheckBox* launchAtLogin_ = nullptr;
    QLabel* loginEntry_ = nullptr;
    // The autostart entry as last shown: switching on replaces it only while it reads so.
    LoginItem::Entry shownEntry_;
    QLabel* shortcut_ = nullptr;
    QFormLayout* system_ = nullptr;
    QLabel* noTray_ = nullptr;
    QLabel* trayWaits_ = nullptr;
    QLabel* trayStopped_ = nullptr;
    QLabel* accessibilityBus_ = nullptr;
};

} // namespace kyrozand
