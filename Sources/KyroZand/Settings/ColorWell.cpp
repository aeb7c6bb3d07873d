/*
 * Shows the current colour as a small rounded swatch on a push button. A click opens a colour
 * dialog that starts at that colour, and the colour picked there goes out as colorChosen. The
 * stored colour does not change on a pick: the receiver of the signal has to call setColor, which
 * repaints the swatch.
 */
#include "Settings/ColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPointer>

#include "Support/DialogLifetime.h"

namespace kyrozand {

ColorWell::ColorWell(const QString& title, QWidget* parent) : QPushButton(parent), title_(title) {
    setFixedSize(44, 22);
    setAccessibleName(title);
    connect(this, &QPushButton::clicked, this, &ColorWell::choose);
}

void ColorWell::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
}

void ColorWell::choose() {
    // Not modal to the event loop: the pane keeps redrawing while the chooser is up.
    auto* dialog = new QColorDialog(color_, this);
    dialog->setObjectName(QStringLiteral("colorDialog"));
    dialog->setWindowTitle(title_);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    DialogLifetime::deleteWhenFinished(dialog);
    const QPointer<ColorWell> self(this);
    connect(dialog, &QColorDialog::colorSelected, this, [self](const QColor& chosen) {
        if (self)
            Q_EMIT self->colorChosen(chosen);
    });
    dialog->open();
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The insets give the swatch its border: the 44 by 22 button leaves a frame of 42 by 20 at (1,
    // 1) and a swatch of 36 by 14 at (4, 4).
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRoundedRect(frame, 5, 5);
    QColor swatch = color_;
    if (!isEnabled())
        swatch.setAlphaF(0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(swatch);
    painter.drawRoundedRect(frame.adjusted(3, 3, -3, -3), 3, 3);
}

} // namespace kyrozand
