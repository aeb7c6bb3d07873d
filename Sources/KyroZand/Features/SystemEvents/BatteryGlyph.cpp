/*
 * Draws a battery as outline, fill, optional bolt and tip, and puts its level into words. Painting
 * places each part from the given origin and the body size, and restores the painter at the end,
 * so the caller gets its pen, brush and opacity back.
 */
#include "Features/SystemEvents/BatteryGlyph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Panel/PanelSymbols.h"

namespace kyrozand {

double BatteryGlyph::fillWidth() const {
    const double inner = bodyWidth - 2 * kFillInset;
    // A NaN would pass through the clamp and reach the painter, so a level that is not finite
    // counts as empty.
    const double f = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
    // With a 25-point body the inner width is 20: level 0.29 gives 5.8, while level 0.1 gives 2
    // and is raised to 2.5.
    return std::max(inner * f, kFillInset);
}

QString BatteryGlyph::accessibilityLabel() const {
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point and would otherwise
    // read as 28.
    const long n = std::lround(level * 100);
    QString label = QStringLiteral("Battery %1 percent").arg(n);
    if (charging)
        label += QStringLiteral(", charging");
    return label;
}

void BatteryGlyph::paint(QPainter& p, QPointF origin) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The outline's 1-point line lies wholly inside the body.
    const QRectF body(origin, QSizeF(bodyWidth, bodyHeight));
    p.setPen(QPen(outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);

    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    const QRectF fill(origin.x() + kFillInset, origin.y() + kFillInset, fillWidth(),
                      bodyHeight - 2 * kFillInset);
    p.drawRoundedRect(fill, 1.8, 1.8);

    if (charging && boltOpacity > 0) {
        p.setOpacity(p.opacity() * std::min(boltOpacity, 1.0));
        // The bolt on a soft dark shadow, so it reads over any fill colour.
        const QRectF box(body.center().x() - 4, body.center().y() - 4.5, 8, 9);
        PanelSymbols::paint(p, QStringLiteral("bolt.fill"), box.translated(0, 0.6), QColor(0, 0, 0, 178));
        PanelSymbols::paint(p, QStringLiteral("bolt.fill"), box, Qt::white);
        p.setOpacity(1);
    }

    p.setBrush(outline);
    p.drawRoundedRect(QRectF(origin.x() + bodyWidth + kTipGap, origin.y() + (bodyHeight - kTipHeight) / 2,
                             kTipWidth, kTipHeight),
                      1, 1);
    p.restore();
}

} // namespace kyrozand
