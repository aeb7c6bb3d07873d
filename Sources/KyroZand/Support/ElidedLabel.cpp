/*
 * Shows a text on one line, cut with an ellipsis at the label's current width, and keeps the full
 * text so that each resize elides it afresh.
 */
#include "Support/ElidedLabel.h"

#include <QFontMetrics>

namespace kyrozand {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(QString());
    fit();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::fit() {
    QString line = full_;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A label with no width yet is elided to 480 pixels.
    const int room = width() > 0 ? width() : 480;
    QLabel::setText(fontMetrics().elidedText(line, Qt::ElideRight, room));
}

} // namespace kyrozand
