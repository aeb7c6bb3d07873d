/*
 * Draws and measures a frameless button made of a symbol, a title or both. The setters store a
 * value and ask for a repaint, and those that change the size also tell the layout through
 * updateGeometry. The size hint and the painting use the same padding, symbol size and spacing, so
 * a change to one of them has to be made in both or the title gets cut.
 */
#include "Panel/PanelButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Panel/AppearancePainter.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelSymbols.h"

namespace kyrozand {

namespace {
constexpr double symbolSpacing = 4;
}

PanelButton::PanelButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::ArrowCursor);
    // Reached with Tab only, so a click does not take the keyboard focus from where it is.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PanelButton::setSymbol(const QString& name) {
    symbol_ = name;
    updateGeometry();
    update();
}

void PanelButton::setSymbolSize(double size) {
    symbolSize_ = size;
    updateGeometry();
    update();
}

void PanelButton::setPadding(const QMarginsF& padding) {
    padding_ = padding;
    updateGeometry();
    update();
}

void PanelButton::setTitleWidth(double width) {
    fixedTitleWidth_ = width;
    updateGeometry();
    update();
}

// The two kinds of highlight replace each other: each setter clears what the other one stored, and
// highlight() picks by whether the foreground opacity is above 0.
void PanelButton::setHighlight(const QColor& color, double radius) {
    highlight_ = color;
    foregroundHighlight_ = 0;
    highlightRadius_ = radius;
    update();
}

void PanelButton::setForegroundHighlight(double opacity, double radius) {
    highlight_ = Qt::transparent;
    foregroundHighlight_ = opacity;
    highlightRadius_ = radius;
    update();
}

QColor PanelButton::highlight() const {
    if (foregroundHighlight_ <= 0)
        return highlight_;
    // Never so strong that the title on it stops reading on the panel's background.
    return PanelForeground::highlight(*this, foregroundHighlight_);
}

// Rounded up, so that a title measured at 40.2 gets 41 and is not elided for a fraction of a
// pixel.
double PanelButton::titleWidth() const {
    if (fixedTitleWidth_ > 0)
        return fixedTitleWidth_;
    return text().isEmpty() ? 0 : std::ceil(QFontMetricsF(font()).horizontalAdvance(text()));
}

// With a symbol of 13, a title 40 wide and padding of 8 at each side, the width is 8 + 13 + 4 + 40
// + 8 = 73. The gap of 4 counts only when there is room for a title beside the symbol. A fixed
// title width also reserves the line height while the text is still empty.
QSize PanelButton::sizeHint() const {
    const double textWidth = titleWidth();
    double width = textWidth;
    if (!symbol_.isEmpty())
        width += symbolSize_ + (textWidth > 0 ? symbolSpacing : 0);
    double height = symbol_.isEmpty() ? 0 : symbolSize_;
    if (!text().isEmpty() || fixedTitleWidth_ > 0)
        height = std::max(height, std::ceil(QFontMetricsF(font()).height()));
    width += padding_.left() + padding_.right();
    height += padding_.top() + padding_.bottom();
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Worked out at each paint, so it follows the palette and the background of the moment.
    const QColor highlight = this->highlight();
    if (highlight.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawPath(continuousRoundedRect(QRectF(rect()), highlightRadius_));
    }
    QColor foreground = palette().color(QPalette::WindowText);
    if (isDown())
        foreground.setAlphaF(foreground.alphaF() * 0.6f);

    const QRectF content = QRectF(rect()).marginsRemoved(padding_);
    double x = content.left();
    if (!symbol_.isEmpty()) {
        const QRectF box(x, content.center().y() - symbolSize_ / 2, symbolSize_, symbolSize_);
        PanelSymbols::paint(painter, symbol_, box, foreground);
        x += symbolSize_ + symbolSpacing;
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(foreground);
        // Held at 0 when the button is squeezed narrower than its symbol and padding; the title is
        // elided to whatever room is left.
        const QRectF room(x, content.top(), std::max(0.0, content.right() - x), content.height());
        const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, room.width());
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

} // namespace kyrozand
