#include "Features/SystemEvents/SystemEventsFeature.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVariant>

#include "Features/SystemEvents/BatteryMonitor.h"
#include "Features/SystemEvents/BatteryWingView.h"
#include "Features/SystemEvents/BluetoothEventWingView.h"
#include "Features/SystemEvents/BluetoothMonitor.h"
#include "Features/SystemEvents/SystemEventsSettingsView.h"
#include "Features/SystemEvents/SystemEventsSymbols.h"
#include "Panel/WingProviders.h"
#include "Settings/SettingsPanes.h"
#include "Support/SystemBus.h"
#include "Support/UserDefaults.h"

namespace kyrozand::SystemEventsFeature {

void install(WingProviders& providers, SettingsPanes& panes, BatteryMonitor& battery,
             BluetoothMonitor& bluetooth, UserDefaults& defaults) {
    SystemEventsSymbols::install();

    providers.battery = [&battery] {
        WingProviders::BatteryState state;
        state.eventStatusText = battery.eventStatusText();
        state.lastEventIsLowBattery =
            battery.lastEvent() && battery.lastEvent()->kind == BatteryEvent::Kind::lowBattery;
        state.isCharging = battery.isCharging();
        state.isCharged = battery.isCharged();
        return state;
    };
    providers.batteryEvent = [&battery, &defaults](QWidget* parent) -> QWidget* {
        return new BatteryWingView(BatteryWingView::Variant::event, battery, defaults, parent);
    };
    providers.bluetoothEvent = [&bluetooth](const TransientEvent& event, QWidget* parent) -> QWidget* {
        std::optional<BluetoothEvent> shown;
        if (event.payload.canConvert<BluetoothEvent>())
            shown = event.payload.value<BluetoothEvent>();
        return new BluetoothEventWingView(shown, bluetooth, parent);
    };

    QObject::connect(&battery, &BatteryMonitor::eventEmitted, &providers,
                     [&providers](const BatteryEvent&) { Q_EMIT providers.batteryEventArrived(); });
    // The left wing's status text follows the monitor (it reads "Charging" once charging
    // starts, without a new event).
    QObject::connect(&battery, &BatteryMonitor::changed, &providers, &WingProviders::changed,
                     Qt::UniqueConnection);
    QObject::connect(&bluetooth, &BluetoothMonitor::eventEmitted, &providers,
                     [&providers](const BluetoothEvent& e) {
                         Q_EMIT providers.bluetoothEventArrived(
                             TransientEvent::bluetooth(e.deviceName, e.connected, QVariant::fromValue(e)));
                     });

    panes.setBuilder(SettingsPane::system,
                     [&bluetooth, &defaults](ShelfController&, QWidget* parent) -> QWidget* {
                         return new SystemEventsSettingsView(bluetooth, defaults, parent);
                     });
}

void install() {
    // Once per process: a second application object finds the feature in place.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The monitors use the system bus from when they are made, so they are made once it is
    // connected.
    // Until then the System pane says what it waits for (the pane must always build).
    SettingsPanes::shared().setBuilder(
        SettingsPane::system, [](ShelfController&, QWidget* parent) -> QWidget* {
            auto* waiting = new QLabel(QStringLiteral("Waiting for the system bus to answer."), parent);
            waiting->setAlignment(Qt::AlignCenter);
            waiting->setWordWrap(true);
            return waiting;
        });
    SystemBus::whenConnected(QCoreApplication::instance(), [](const QDBusConnection&) {
        install(WingProviders::shared(), SettingsPanes::shared(), BatteryMonitor::shared(),
                BluetoothMonitor::shared(), UserDefaults::shared());
    });
}

void startBattery() {
    SystemBus::whenConnected(QCoreApplication::instance(),
                             [](const QDBusConnection&) { BatteryMonitor::shared().start(); });
}

void startBluetoothIfEnabled() {
    SystemBus::whenConnected(QCoreApplication::instance(), [](const QDBusConnection&) {
        // Here an absent setting means off; only the monitor itself reads it as on.
        if (UserDefaults::shared().boolean(BluetoothMonitor::kLiveActivityKey).value_or(false))
            BluetoothMonitor::shared().start();
    });
}

} // namespace kyrozand::SystemEventsFeature
