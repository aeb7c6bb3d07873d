/*
 * Draws what is carried under the pointer while Tray entries are dragged. Each entry's card is
 * painted in logical pixels onto a pixmap sized for the given scale, and finished cards can then
 * be laid diagonally over one another into one picture. That picture takes its scale from the
 * first card that is not null, so a card made at another scale is resampled.
 */
#include "Features/Shelf/ShelfDragPreviewTile.h"

#include <QPainter>

#include "Features/Shelf/ShelfTileView.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"

namespace kyrozand::ShelfDragPreviewTile {

namespace {
constexpr double kWidth = 88;
constexpr double kPadding = 8;
constexpr double kPicture = 52;
// Top padding, picture, gap, name line and bottom padding: 8 + 52 + 4 + 14 + 8 = 86.
constexpr double kHeight = kPadding + kPicture + 4 + 14 + kPadding;
constexpr int kOffset = 5;
} // namespace

QPixmap render(const ShelfItem& item, const QImage& thumbnail, const QIcon& icon, double scale) {
    QPixmap pixmap(QSize(int(kWidth * scale), int(kHeight * scale)));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 209));
    p.drawRoundedRect(QRectF(0, 0, kWidth, kHeight), 10, 10);
    const QRectF picture((kWidth - kPicture) / 2, kPadding, kPicture, kPicture);
    if (!thumbnail.isNull()) {
        // A 200 by 100 thumbnail becomes 52 by 26, centred in the square; one smaller than the
        // square is enlarged to fit it.
        const QSizeF fitted = QSizeF(thumbnail.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(picture.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                    thumbnail);
    } else if (!icon.isNull()) {
        icon.paint(&p, picture.toRect());
    } else {
        PanelSymbols::paint(p, ShelfTileView::kindSymbol(item), picture.adjusted(12, 12, -12, -12),
                            QColor(255, 255, 255, 217));
    }
    p.setFont(panelFont(10, QFont::Medium));
    p.setPen(QColor(255, 255, 255, 230));
    const double textWidth = kWidth - 2 * kPadding;
    p.drawText(QRectF(kPadding, picture.bottom() + 4, textWidth, 14), Qt::AlignHCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(item.displayName().simplified(), Qt::ElideMiddle, int(textWidth)));
    return pixmap;
}

QPixmap stack(const QList<QPixmap>& cards, QPoint* hotSpot) {
    qsizetype first = 0;
    while (first < cards.size() && cards.at(first).isNull())
        ++first;
    // With an empty list or null cards alone, a null pixmap goes back and hotSpot stays as it was.
    if (first == cards.size())
        return {};
    const double scale = cards.at(first).devicePixelRatio();
    QSizeF logical;
    for (qsizetype i = first; i < cards.size(); ++i) {
        if (cards.at(i).isNull())
            continue;
        const QSizeF size = cards.at(i).deviceIndependentSize();
        // Offsets count from the first card drawn and include null ones after it: cards of 88 by
        // 86 at places 0 and 2 need 98 by 96.
        logical = logical.expandedTo(
            QSizeF(size.width() + kOffset * (i - first), size.height() + kOffset * (i - first)));
    }
    QPixmap out((logical * scale).toSize());
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // The first card lies on top, centred on the pointer; a card left out keeps its
    // place empty.
    for (qsizetype i = cards.size() - 1; i >= first; --i) {
        if (!cards.at(i).isNull())
            p.drawPixmap(QPointF(kOffset * (i - first), kOffset * (i - first)), cards.at(i));
    }
    if (hotSpot != nullptr)
        *hotSpot = QRectF(QPointF(0, 0), cards.at(first).deviceIndependentSize()).center().toPoint();
    return out;
}

} // namespace kyrozand::ShelfDragPreviewTile
