/*
 * Draws a plugin's icon as a rounded, tinted tile with a symbol in the middle and, if there is
 * one, a badge at the lower right. The widget only stores the icon and size; the drawing is in
 * paint, which takes a painter and origin and so can also draw a tile onto another surface. All
 * colours but the badge's white symbol and dark ring come from one tint parsed from the icon's
 * text, and all measures but the line widths scale with the size.
 */
#include "zand/widgets/PluginIconView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdint>

#include "zand/widgets/Symbols.h"

namespace zand {

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The catalogue draws a symbol in a square; the square of a symbol set at point size
// `side` is `side` wide, centred on `centre`.
void paintSymbol(QPainter& painter, const QString& name, const QPointF& centre, double side,
                 const QColor& color) {
    symbols::paint(painter, name, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), color);
}

} // namespace

PluginIconView::PluginIconView(PluginIcon icon, double size, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), size_(size) {
    // The view around the tile names it; the tile says nothing of its own.
    setAccessibleName(QString());
    // Rounded up so that a fractional size is not cut off: 22.5 gives a widget of 23, while the
    // tile is still painted 22.5 wide.
    const int edge = static_cast<int>(std::ceil(size_));
    setFixedSize(edge, edge);
}

void PluginIconView::setIcon(PluginIcon icon) {
    if (icon == icon_)
        return;
    icon_ = std::move(icon);
    update();
}

QSize PluginIconView::sizeHint() const {
    const int edge = static_cast<int>(std::ceil(size_));
    return {edge, edge};
}

void PluginIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, icon_, QPointF(0, 0), size_);
}

QColor PluginIconView::tint(const std::string& color) {
    // The standard unsigned parse: an optional "+", then hexadecimal digits in either
    // case, nothing else, and a value that fits in 32 bits.
    std::string_view digits(color);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::uint64_t value = 0;
    // An empty text and a lone "+" have no digits and take the fallback tint.
    bool valid = !digits.empty();
    for (char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) {
            valid = false;
            break;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        // Leading zeros do no harm: "000000001" is valid, while "100000000" fails at its ninth
        // digit.
        if (value > 0xFFFFFFFFu) {
            valid = false;
            break;
        }
    }
    const auto rgb = static_cast<std::uint32_t>(valid ? value : fallbackTint);
    // "3A7BFF" gives red 58, green 123 and blue 255. Eight digits are valid too, but the masks
    // drop the top byte, so "FF3A7BFF" gives the same colour.
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void PluginIconView::paint(QPainter& painter, const PluginIcon& icon, QPointF origin, double size) {
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(size > 0))
        return;
    const QColor colour = tint(icon.color);
    const QRectF frame(origin, QSizeF(size, size));
    const double radius = 0.26 * size;

    // The painter may belong to a caller, so its pen, brush and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, withAlpha(colour, 0.38));
    gradient.setColorAt(1, withAlpha(colour, 0.16));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(frame, radius, radius);

    // Stroked inside the outline: the line's middle runs half its width in.
    const double border = 0.75;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(colour, 0.42), border));
    // At size 40 the corner radius is 10.4; the outline moves in by 0.375 and its radius shrinks
    // to 10.025, which keeps both curves around the same centres.
    painter.drawRoundedRect(frame.adjusted(border / 2, border / 2, -border / 2, -border / 2),
                            radius - border / 2, radius - border / 2);

    const QString symbol = QString::fromStdString(icon.symbol);
    // An unknown symbol is replaced by the fallback, whereas an unknown badge below is left out
    // altogether.
    paintSymbol(painter, symbols::has(symbol) ? symbol : QString::fromLatin1(fallbackSymbol), frame.center(),
                0.54 * size, colour);

    if (icon.badge) {
        const QString badge = QString::fromStdString(*icon.badge);
        if (symbols::has(badge)) {
            // At size 40 the badge is centred at 32.8 in both directions from the origin, with a
            // radius of 7.8.
            const QPointF centre = frame.center() + QPointF(0.32 * size, 0.32 * size);
            const double circle = 0.39 * size;
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(colour, 0.9));
            painter.drawEllipse(centre, circle / 2, circle / 2);
            paintSymbol(painter, badge, centre, 0.24 * size, Qt::white);
            const double line = 1;
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor(0, 0, 0, static_cast<int>(std::lround(0.35 * 255))), line));
            // Half the line width is taken off the radius, so the ring's outer edge meets the edge
            // of the disc.
            painter.drawEllipse(centre, circle / 2 - line / 2, circle / 2 - line / 2);
        }
    }
    painter.restore();
}

} // namespace zand
