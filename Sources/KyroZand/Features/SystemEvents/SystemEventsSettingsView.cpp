/*
 * Builds a form of stored switches and live Bluetooth rows, and keeps both in step with their
 * sources. A click only writes to UserDefaults; its changed signal then leads back to
 * syncToggles() and, for the Bluetooth key, to bluetoothSettingChanged(), which drives the
 * monitor. The monitor's own changed signal leads to syncBluetooth(), which picks between the
 * access warning and the list of connected devices. Showing the pane also asks for the permission
 * state again.
 */
#include "Features/SystemEvents/SystemEventsSettingsView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Features/SystemEvents/BluetoothMonitor.h"
#include "Features/SystemEvents/SystemEventsColors.h"
#include "Panel/PanelSymbols.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

// A secondary text of this pane: caption size, secondary colour, wrapped, plain.
QLabel* secondaryText(const QString& value, QWidget* parent) {
    return SettingsForm::note(value, parent);
}

class WarningSymbol final : public QWidget {
public:
    explicit WarningSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // SystemEventsSymbols::install() registers the drawing under this name.
        PanelSymbols::paint(p, QStringLiteral("exclamationmark.triangle.fill"), QRectF(rect()),
                            SystemEventsColors::yellow());
    }
};

} // namespace

SystemEventsSettingsView::SystemEventsSettingsView(BluetoothMonitor& bluetooth, UserDefaults& defaults,
                                                   QWidget* parent)
    : SettingsForm(parent), bluetooth_(bluetooth), defaults_(defaults) {
    setObjectName(QStringLiteral("systemEventsSettings"));
    QWidget* body = widget();

    QFormLayout* rows = addSection(QStringLiteral("Battery")).form;
    // It captures rows by reference, so once rows points at the Bluetooth section the same helper
    // adds its switch there. The key serves both as the storage key and as the object name, and
    // the click handler holds its own copy because it outlives this call.
    const auto toggle = [&](const QString& title, const QString& key) {
        auto* box = new QCheckBox(title, body);
        box->setObjectName(key);
        rows->addRow(box);
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) { defaults_.setBoolean(key, on); });
        return box;
    };
    battery_ = toggle(QStringLiteral("Battery status wing"), kBatteryLiveActivityKey);
    percent_ = toggle(QStringLiteral("Always show percentage"), kShowPercentAlwaysKey);
    lowBattery_ = toggle(QStringLiteral("Low battery alerts"), kLowBatteryAlertsKey);
    rows->addRow(note(QStringLiteral("Shows charging, unplugged, fully charged and low battery (20% / 10%) "
                                     "events beside the Zand. Power Saver changes are shown too."),
                      body));

    rows = addSection(QStringLiteral("Bluetooth")).form;
    bluetoothToggle_ = toggle(QStringLiteral("Bluetooth status wing"), kBluetoothLiveActivityKey);

    // This row and the connected row are both built up front; syncBluetooth() only shows or hides
    // them.
    warning_ = new QWidget(body);
    warning_->setObjectName(QStringLiteral("bluetoothAccessWarning"));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 2, 0, 2);
    warningRow->setSpacing(8);
    warningRow->addWidget(new WarningSymbol(warning_), 0, Qt::AlignTop);
    auto* warningColumn = new QVBoxLayout;
    warningColumn->setSpacing(4);
    warningColumn->addWidget(secondaryText(QStringLiteral("Bluetooth access is disabled for KyroZand, so device "
                                                          "events can't be detected."),
                                           warning_));
    openSettings_ = new QPushButton(QStringLiteral("Open Privacy Settings…"), warning_);
    openSettings_->setObjectName(QStringLiteral("openPrivacySettings"));
    // Only where the desktop has a settings page to open.
    openSettings_->setVisible(BluetoothMonitor::canOpenBluetoothPrivacySettings());
    connect(openSettings_, &QPushButton::clicked, this,
            [] { BluetoothMonitor::openBluetoothPrivacySettings(); });
    warningColumn->addWidget(openSettings_, 0, Qt::AlignLeft);
    warningRow->addLayout(warningColumn, 1);
    rows->addRow(warning_);

    connectedRow_ = new QWidget(body);
    connectedRow_->setObjectName(QStringLiteral("connectedNow"));
    auto* connectedLayout = new QHBoxLayout(connectedRow_);
    connectedLayout->setContentsMargins(0, 0, 0, 0);
    connectedLayout->addWidget(plainLabel(QStringLiteral("Connected now"), connectedRow_), 0, Qt::AlignTop);
    // Starts empty; syncBluetooth() fills it before the constructor ends.
    connectedNames_ = secondaryText(QString(), connectedRow_);
    connectedNames_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    connectedLayout->addWidget(connectedNames_, 1);
    rows->addRow(connectedRow_);
    rows->addRow(note(QStringLiteral("Shows device connect and disconnect events beside the Zand."), body));

    syncToggles();
    syncBluetooth();
    connect(&bluetooth_, &BluetoothMonitor::changed, this, &SystemEventsSettingsView::syncBluetooth);
    // Runs for this pane's own clicks and for writes made elsewhere. The switches are brought up
    // to date before the monitor is started or stopped.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == kBatteryLiveActivityKey || key == kShowPercentAlwaysKey || key == kLowBatteryAlertsKey ||
            key == kBluetoothLiveActivityKey)
            syncToggles();
        if (key == kBluetoothLiveActivityKey)
            bluetoothSettingChanged();
    });
}

// The fallback stands in only for a setting that has no stored value; a stored false stays false.
// Calls for the same key must pass the same fallback, or the switch and the monitor would
// disagree: the Bluetooth key uses false in syncToggles(), bluetoothSettingChanged() and
// showEvent().
bool SystemEventsSettingsView::stored(const QString& key, bool fallback) const {
    return defaults_.boolean(key).value_or(fallback);
}

void SystemEventsSettingsView::syncToggles() {
    const auto set = [](QCheckBox* box, bool on) {
        // Without the blocker, setChecked() would emit toggled and write the value back. With
        // nothing stored for the battery wing, for example, merely opening the pane would store
        // its fallback of true.
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    set(battery_, stored(kBatteryLiveActivityKey, true));
    set(percent_, stored(kShowPercentAlwaysKey, false));
    set(lowBattery_, stored(kLowBatteryAlertsKey, true));
    // Dimmed, its stored value left alone, while battery events are off.
    lowBattery_->setEnabled(battery_->isChecked());
    set(bluetoothToggle_, stored(kBluetoothLiveActivityKey, false));
}

void SystemEventsSettingsView::syncBluetooth() {
    // Denied access wins: the connected row stays hidden even if the monitor still lists names.
    // With access and no names, both rows are hidden; with two names, they are joined by a comma
    // and a space.
    const bool denied = bluetooth_.permissionDenied();
    const QStringList& names = bluetooth_.connectedDeviceNames();
    warning_->setVisible(denied);
    connectedRow_->setVisible(!denied && !names.isEmpty());
    connectedNames_->setText(names.join(QStringLiteral(", ")));
}

void SystemEventsSettingsView::bluetoothSettingChanged() {
    // A hidden pane leaves the monitor alone, so a setting written while it is off screen starts
    // or stops nothing from here.
    if (!isVisible())
        return;
    if (stored(kBluetoothLiveActivityKey, false))
        bluetooth_.start();
    else
        bluetooth_.stop();
}

void SystemEventsSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // Spontaneous show events come from the window system, such as a window being restored, and
    // need no new permission check. With the setting off there is no monitor run to renew.
    if (event->spontaneous() || !stored(kBluetoothLiveActivityKey, false))
        return;
    // Access granted since the monitor started is picked up by starting it over.
    QPointer<SystemEventsSettingsView> self(this);
    // The answer may come after the pane is gone, hence the guarded pointer. The started() check
    // keeps a monitor that was stopped in the meantime from being started again.
    bluetooth_.refreshPermissionState([self] {
        if (!self || self->bluetooth_.permissionDenied() || !self->bluetooth_.started())
            return;
        self->bluetooth_.clearStarted();
        self->bluetooth_.start();
    });
}

} // namespace kyrozand
