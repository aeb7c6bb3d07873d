/*
 * Draws a button standing in for hidden entries, at the same size as an entry tile. Setting the
 * count renames the button for screen readers and requests a repaint, which takes the number
 * afresh from countText.
 */
#include "Features/Shelf/ShelfStackTile.h"

#include <QPainter>

#include "Features/Shelf/ShelfTileView.h"
#include "Panel/PanelLabel.h"
#include "Support/ProgramLocale.h"

namespace kyrozand {

ShelfStackTile::ShelfStackTile(QWidget* parent) : QAbstractButton(parent) {
    setToolTip(QStringLiteral("Expand the stack"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize ShelfStackTile::sizeHint() const {
    return ShelfTileView::kSize;
}

void ShelfStackTile::setHiddenCount(int count) {
    hidden_ = count;
    // Read aloud, "+2" would not say what pressing it does.
    setAccessibleName(QStringLiteral("Show ") +
                      ProgramLocale::count(count, QStringLiteral("more item"), QStringLiteral("more items")));
    update();
}

void ShelfStackTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 58-pixel square area starts at 5, so its middle is 5 + 29 = 34; the caption starts 4
    // below it, at 67.
    const QPointF centre(width() / 2.0, 5 + 29);
    const auto layer = [&](double alpha, double degrees, QPointF offset) {
        // Save and restore keep one layer's shift and rotation from adding to the next.
        // Translating first makes the square turn about its own centre.
        p.save();
        p.translate(centre + offset);
        p.rotate(degrees);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(alpha * 255)));
        p.drawRoundedRect(QRectF(-27, -27, 54, 54), 9, 9);
        p.restore();
    };
    // Painted back to front: the upright, most opaque square comes last, under the number.
    layer(0.05, -7, QPointF(-3, 2));
    layer(0.08, 5, QPointF(3, 1));
    layer(0.12, 0, QPointF(0, 0));
    p.setPen(Qt::white);
    p.setFont(panelFont(15, QFont::DemiBold));
    p.drawText(QRectF(centre.x() - 29, centre.y() - 29, 58, 58), Qt::AlignCenter, countText());
    p.setPen(QColor(255, 255, 255, 128));
    p.setFont(panelFont(11));
    p.drawText(QRectF(0, 5 + 58 + 4, width(), 16), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Show all"));
}

} // namespace kyrozand
