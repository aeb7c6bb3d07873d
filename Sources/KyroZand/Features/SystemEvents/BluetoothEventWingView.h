#pragma once

// The Bluetooth wing beside the notch: one device that connected or disconnected, with
// its kind's symbol, its name (one line, cut at the end) and what happened. Never wider
// than 170 points plus its margins, whatever the device calls itself.

#include <QWidget>

#include <optional>

#include "Features/SystemEvents/BluetoothEvent.h"

namespace kyrozand {

class BluetoothMonitor;

class BluetoothEventWingView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;
    static constexpr double kMaxRowWidth = 170;
    static constexpr double kMargin = 4;

    // Shows `event`, or the monitor's last event when none is given.
    BluetoothEventWingView(std::optional<BluetoothEvent> event, BluetoothMonitor& monitor,
                           QWidget* parent = nullptr);

    [[nodiscard]] static QString symbolName(BluetoothDeviceKind kind);
    // The name as it is drawn: on one line.
    [[nodiscard]] static QString oneLine(const QString& name);
    [[nodiscard]] std::optional<BluetoothEvent> shownEvent() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void monitorChanged();
    [[nodiscard]] double rowWidth() const;

    std::optional<BluetoothEvent> event_;
    BluetoothMonitor& monitor_;
};

} // namespace kyrozand
