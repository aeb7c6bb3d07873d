#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace kyrozand {

// What sort of device an event is about, from its Bluetooth device class.
enum class BluetoothDeviceKind { headphones, speaker, keyboard, mouse, gamepad, phone, watch, generic };

// One paired device that connected or disconnected.
struct BluetoothEvent {
    QString deviceName;
    bool connected = false;
    BluetoothDeviceKind deviceKind = BluetoothDeviceKind::generic;
    QDateTime date;

    friend bool operator==(const BluetoothEvent&, const BluetoothEvent&) = default;
};

} // namespace kyrozand

Q_DECLARE_METATYPE(kyrozand::BluetoothEvent)
