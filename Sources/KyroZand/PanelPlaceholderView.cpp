/*
 * Draws the panel as one black shape over a cleared background and opens the panel on a left click
 * while it is closed. The controller holds all the state: its two signals only ask for a repaint,
 * and each paint reads the expansion, tab and inset afresh. The controller is held by reference,
 * so it must outlive the view's paints and clicks.
 */
#include "PanelPlaceholderView.h"

#include "DisplayShelfController.h"
#include "Support/SettingsStore.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kyrozand {

PanelPlaceholderView::PanelPlaceholderView(DisplayShelfController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&controller, &DisplayShelfController::expandedChanged, this, qOverload<>(&QWidget::update));
    connect(&controller, &DisplayShelfController::tabChanged, this, qOverload<>(&QWidget::update));
}

void PanelPlaceholderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode overwrites the old pixels, alpha included; with SourceOver a transparent fill
    // would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const bool open = controller_.isExpanded();
    const double radius =
        open ? SettingsStore::shared().appearance(controller_.appearanceKey()).cornerRadius : height() / 2.0;
    // Square at the top edge of the screen, rounded below, like the housing it wraps.
    const QRectF r = rect();
    QPainterPath shape;
    // Keeps the curves inside the panel: a radius of 40 on a panel 60 wide and 100 high becomes
    // 30.
    const double rr = std::min({radius, r.width() / 2, r.height()});
    shape.moveTo(r.topLeft());
    shape.lineTo(r.topRight());
    shape.lineTo(r.right(), r.bottom() - rr);
    shape.quadTo(r.bottomRight(), QPointF(r.right() - rr, r.bottom()));
    shape.lineTo(r.left() + rr, r.bottom());
    shape.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - rr));
    shape.closeSubpath();
    painter.fillPath(shape, Qt::black);

    if (open) {
        painter.setPen(QColor(255, 255, 255, 140));
        const QRectF content = r.adjusted(0, controller_.contentTopInset(), 0, 0);
        painter.drawText(content, Qt::AlignCenter, controller_.tab());
    }
}

void PanelPlaceholderView::mousePressEvent(QMouseEvent* event) {
    if (!controller_.isExpanded() && event->button() == Qt::LeftButton) {
        controller_.expand(true);
        event->accept();
        return;
    }
    // The base class ignores the press, so the parent widget can still get it.
    QWidget::mousePressEvent(event);
}

} // namespace kyrozand
