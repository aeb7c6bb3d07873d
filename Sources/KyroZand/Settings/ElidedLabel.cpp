/*
 * Draws one line of text, shortened at each paint to the current width, so a resize needs no extra
 * work. The tool tip holds the full text.
 */
#include "Settings/ElidedLabel.h"

#include <QPainter>

namespace kyrozand {

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip(text_);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // Room for three ellipses, far below the text's full width, so a long text does not keep the
    // window from getting narrower.
    return {metrics.horizontalAdvance(QStringLiteral("\u2026")) * 3, metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text_, Qt::ElideRight, width());
    // drawText with a string draws it plainly, whatever it holds.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace kyrozand
