#pragma once

#include <QColor>

namespace kyrozand::SystemEventsColors {

// The system's named colours as they look on the panel's dark surface.
[[nodiscard]] inline QColor green() {
    return QColor(0x32, 0xD7, 0x4B);
}
[[nodiscard]] inline QColor red() {
    return QColor(0xFF, 0x45, 0x3A);
}
[[nodiscard]] inline QColor yellow() {
    return QColor(0xFF, 0xD6, 0x0A);
}
[[nodiscard]] inline QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

} // namespace kyrozand::SystemEventsColors
