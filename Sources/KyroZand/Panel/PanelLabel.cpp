/*
 * Draws one line of text whose colour is settled at paint time. Two members choose it: an invalid
 * color_ selects the local foreground at foregroundOpacity_, and a valid one is used as it is or,
 * with onlyWhereReadable_, only where it reads. The colour setters switch between these modes and
 * ask for a repaint, while a new text also asks for a new layout. The full text stays in text_ and
 * in the accessible name, since the ellipsis is made afresh on each paint.
 */
#include "Panel/PanelLabel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "Panel/PanelForeground.h"
#include "Support/AccessibleControls.h"

namespace kyrozand {

QFont panelFont(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    // QFont takes whole pixels, so the size is rounded to the nearest: 12.4 gives 12, 12.5 gives
    // 13.
    font.setPixelSize(static_cast<int>(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

PanelLabel::PanelLabel(const QString& text, const QFont& font, const QColor& color, double maxWidth,
                       QWidget* parent)
    : QWidget(parent), text_(text), color_(color), maxWidth_(maxWidth) {
    setFont(font);
    setAccessibleName(text);
    // Read out as text, as Qt's own labels are, not as an empty stretch of the window.
    AccessibleControls::setRole(this, QAccessible::StaticText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PanelLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PanelLabel::setColor(const QColor& color) {
    color_ = color;
    onlyWhereReadable_ = false;
    update();
}

void PanelLabel::setForegroundOpacity(double opacity) {
    // The invalid colour is the marker that sends shownColor() to the foreground branch.
    color_ = QColor();
    foregroundOpacity_ = opacity;
    onlyWhereReadable_ = false;
    update();
}

void PanelLabel::setReadableColor(const QColor& color) {
    color_ = color;
    onlyWhereReadable_ = true;
    update();
}

QColor PanelLabel::shownColor() const {
    if (!color_.isValid())
        return PanelForeground::at(*this, foregroundOpacity_);
    return onlyWhereReadable_ ? PanelForeground::readable(*this, color_) : color_;
}

QSize PanelLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up so the text is not cut at its own hint: an advance of 40.2 asks for 41. A maximum
    // of 0 or less sets no limit.
    double width = std::ceil(metrics.horizontalAdvance(text_));
    if (maxWidth_ > 0)
        width = std::min(width, maxWidth_);
    return QSize(static_cast<int>(width), static_cast<int>(std::ceil(metrics.height())));
}

QSize PanelLabel::minimumSizeHint() const {
    // No minimum width, so a layout may squeeze the label and paintEvent() then shortens the text.
    return QSize(0, sizeHint().height());
}

void PanelLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(shownColor());
    const QString shown = QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace kyrozand
