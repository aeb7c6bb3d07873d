/*
 * Draws a clickable widget by hand: sizeHint measures an optional symbol and a one-line title plus
 * padding, and paintEvent lays the same pieces out again from the same fields. The two must agree
 * on widths and spacing, or the title would be elided at its own preferred size. Setters that
 * alter the measured size also call updateGeometry; colour and radius changes only repaint.
 */
#include "Workspace/WorkspaceButton.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Panel/AppearancePainter.h"
#include "Panel/PanelSymbols.h"
#include "Workspace/WorkspaceStyle.h"

namespace kyrozand {

namespace {
constexpr double kSymbolSpacing = 5;
}

WorkspaceButton::WorkspaceButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), foreground_(WorkspaceStyle::primary()) {
    // The shortcut is cleared after this call, since setText derives one from a "&" in the text.
    setText(title);
    // Titles come from modules and are drawn as they stand, so a "&" in one is a
    // character, never a hidden keyboard shortcut.
    setShortcut(QKeySequence());
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void WorkspaceButton::setSymbol(const QString& name, double size) {
    symbol_ = name;
    symbolSize_ = size;
    updateGeometry();
    update();
}

void WorkspaceButton::setForeground(const QColor& color) {
    foreground_ = color;
    update();
}

void WorkspaceButton::setPadding(const QMarginsF& padding) {
    padding_ = padding;
    updateGeometry();
    update();
}

void WorkspaceButton::setHighlight(const QColor& color, double radius) {
    highlight_ = color;
    radius_ = radius;
    update();
}

// Overwrites the highlight, foreground and padding set earlier, so a caller that wants other
// values must set them afterwards.
void WorkspaceButton::setProminent(const QColor& color) {
    setHighlight(color, 6);
    setForeground(Qt::white);
    setPadding(QMarginsF(12, 5, 12, 5));
}

QSize WorkspaceButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double textWidth = text().isEmpty() ? 0 : std::ceil(metrics.horizontalAdvance(text()));
    double width = textWidth;
    double height = text().isEmpty() ? 0 : std::ceil(metrics.height());
    if (!symbol_.isEmpty()) {
        // The gap counts only between a symbol and a title. With a 13 point symbol, a title
        // measured as 40.2 and 12 points of padding on either side, the width is 41 + 13 + 5 + 24
        // = 83.
        width += symbolSize_ + (textWidth > 0 ? kSymbolSpacing : 0);
        height = std::max(height, symbolSize_);
    }
    return QSize(static_cast<int>(std::ceil(width + padding_.left() + padding_.right())),
                 static_cast<int>(std::ceil(height + padding_.top() + padding_.bottom())));
}

void WorkspaceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.35);
    if (highlight_.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? highlight_.darker(130) : highlight_);
        painter.drawPath(continuousRoundedRect(QRectF(rect()), radius_));
    }
    // Without a visible highlight to darken, the press shows by fading the foreground to 60% of
    // its alpha.
    QColor foreground = foreground_;
    if (isDown() && highlight_.alpha() == 0)
        foreground.setAlphaF(foreground.alphaF() * 0.6f);
    const QRectF content = QRectF(rect()).marginsRemoved(padding_);
    const QFontMetricsF metrics(font());
    const double textWidth = text().isEmpty() ? 0 : std::ceil(metrics.horizontalAdvance(text()));
    const double used =
        (symbol_.isEmpty() ? 0 : symbolSize_ + (textWidth > 0 ? kSymbolSpacing : 0)) + textWidth;
    // A button wider than its content keeps the content in its middle.
    double x = content.left() + std::max(0.0, (content.width() - used) / 2);
    if (!symbol_.isEmpty()) {
        PanelSymbols::paint(painter, symbol_,
                            QRectF(x, content.center().y() - symbolSize_ / 2, symbolSize_, symbolSize_),
                            foreground);
        x += symbolSize_ + kSymbolSpacing;
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(foreground);
        // The title gets what is left to the right of the symbol; a button squeezed below its size
        // hint elides it, and the clamp keeps the width from going negative.
        const QRectF room(x, content.top(), std::max(0.0, content.right() - x), content.height());
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(text(), Qt::ElideRight, room.width()));
    }
}

} // namespace kyrozand
