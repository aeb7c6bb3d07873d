/*
 * Declares a form that owns no settings itself: UserDefaults holds the values behind its
 * checkboxes, and BluetoothMonitor supplies the state behind its warning and device rows. The sync
 * methods copy from those two into the widgets, while clicks write to UserDefaults first and reach
 * the monitor through its change signal.
 */
#pragma once

// The "System" settings pane: battery and Bluetooth events beside the notch. Its four
// switches are stored at once; switching Bluetooth events starts or stops the Bluetooth
// monitor on the spot, so no restart is needed.

#include "Settings/SettingsForm.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace kyrozand {

class BluetoothMonitor;
class UserDefaults;

class SystemEventsSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    // These strings are the storage keys and also the object names of the checkboxes. Renaming one
    // leaves a value stored under the old key unread.
    static inline const QString kBatteryLiveActivityKey = QStringLiteral("batteryLiveActivity");
    static inline const QString kShowPercentAlwaysKey =
        QStringLiteral("systemEvents.showBatteryPercentAlways");
    static inline const QString kLowBatteryAlertsKey = QStringLiteral("systemEvents.lowBatteryAlerts");
    static inline const QString kBluetoothLiveActivityKey =
        QStringLiteral("systemEvents.bluetoothLiveActivity");

    // Both references are kept, not copied, so the monitor and the defaults must outlive the pane.
    SystemEventsSettingsView(BluetoothMonitor& bluetooth, UserDefaults& defaults, QWidget* parent = nullptr);

    // The constructor creates every widget returned here, so none is null afterwards; Qt's parent
    // tree owns them, and callers must not delete them.
    [[nodiscard]] QCheckBox* batteryLiveActivityToggle() const { return battery_; }
    [[nodiscard]] QCheckBox* showPercentAlwaysToggle() const { return percent_; }
    [[nodiscard]] QCheckBox* lowBatteryAlertsToggle() const { return lowBattery_; }
    [[nodiscard]] QCheckBox* bluetoothLiveActivityToggle() const { return bluetoothToggle_; }
    [[nodiscard]] QWidget* warningRow() const { return warning_; }
    [[nodiscard]] QWidget* connectedRow() const { return connectedRow_; }
    [[nodiscard]] QLabel* connectedNames() const { return connectedNames_; }
    [[nodiscard]] QPushButton* openPrivacySettingsButton() const { return openSettings_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] bool stored(const QString& key, bool fallback) const;
    void syncToggles();
    void syncBluetooth();
    void bluetoothSettingChanged();

    BluetoothMonitor& bluetooth_;
    UserDefaults& defaults_;
    QCheckBox* battery_ = nullptr;
    QCheckBox* percent_ = nullptr;
    QCheckBox* lowBattery_ = nullptr;
    QCheckBox* bluetoothToggle_ = nullptr;
    QWidget* warning_ = nullptr;
    QPushButton* openSettings_ = nullptr;
    QWidget* connectedRow_ = nullptr;
    QLabel* connectedNames_ = nullptr;
};

} // namespace kyrozand
