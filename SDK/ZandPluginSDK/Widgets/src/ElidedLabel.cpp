/*
 * Keeps the whole text and elides it anew at every paint, so a resize needs no stored result.
 */
#include "ElidedLabel.h"

#include <QPainter>

namespace zand {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::Alignment alignment) : QWidget(parent), alignment_(alignment) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    // Equal text asks for neither a new layout nor a repaint.
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text_) + 2, metrics.height());
}

QSize ElidedLabel::minimumSizeHint() const {
    // Zero width lets a layout squeeze the label below its text, which paintEvent then cuts.
    return QSize(0, QFontMetrics(font()).height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), static_cast<int>(alignment_ | Qt::AlignVCenter | Qt::TextSingleLine),
                     fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

} // namespace zand
