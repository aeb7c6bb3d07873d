#pragma once

// Puts battery and Bluetooth events into the running program: the closed panel's
// battery and Bluetooth wings, the "System" settings pane and the feature's symbols.
// The monitors themselves are started by the application delegate.

namespace kyrozand {

class BatteryMonitor;
class BluetoothMonitor;
class SettingsPanes;
class UserDefaults;
class WingProviders;

namespace SystemEventsFeature {

void install(WingProviders& providers, SettingsPanes& panes, BatteryMonitor& battery,
             BluetoothMonitor& bluetooth, UserDefaults& defaults);
// The same over the program's shared instances.
void install();

// Launch: the battery monitor always; the Bluetooth monitor only when its setting is
// stored as on.
void startBattery();
void startBluetoothIfEnabled();

} // namespace SystemEventsFeature

} // namespace kyrozand
