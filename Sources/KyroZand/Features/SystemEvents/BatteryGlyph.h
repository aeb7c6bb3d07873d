#pragma once

// The battery drawing: an outline with its tip, a fill by level and, while charging, a
// lightning bolt. Used by both forms of the battery wing.

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace kyrozand {

struct BatteryGlyph {
    static constexpr double kTipGap = 1.5;
    static constexpr double kTipWidth = 2;
    static constexpr double kTipHeight = 5;
    static constexpr double kFillInset = 2.5;

    double level = 0; // 0 empty … 1 full; drawn clamped
    bool charging = false;
    QColor tint;
    // The body's outline and tip: the foreground of where the glyph stands, faint.
    QColor outline = QColor(255, 255, 255, 102);
    double bodyWidth = 25;
    double bodyHeight = 12.5;
    // The bolt's opacity while it fades in or out; drawn only while charging.
    double boltOpacity = 1;

    // Body, gap and tip.
    [[nodiscard]] QSizeF size() const { return {bodyWidth + kTipGap + kTipWidth, bodyHeight}; }
    // The fill's width: never less than a sliver, so an empty battery still shows one.
    [[nodiscard]] double fillWidth() const;
    // "Battery 29 percent", with ", charging" while charging.
    [[nodiscard]] QString accessibilityLabel() const;
    // Draws with the body's top-left corner at `origin`.
    void paint(QPainter& painter, QPointF origin) const;
};

} // namespace kyrozand
