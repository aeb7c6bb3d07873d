/*
 * Draws a chevron above a grip and turns the pointer's actions into calls on the dashboard view. A
 * click toggles the rail's latch, while entering and leaving report hover on and off. The strip
 * itself stores only its side, which decides where the chevron points.
 */
#include "Workspace/WorkspaceRailStrip.h"

#include <QPainter>

#include "Panel/AppearancePainter.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelSymbols.h"
#include "Workspace/ModulesDashboardView.h"
#include "Workspace/WorkspaceStyle.h"

namespace kyrozand {

WorkspaceRailStrip::WorkspaceRailStrip(ModulesDashboardView& view, QWidget* parent)
    : QAbstractButton(parent), view_(view) {
    setObjectName(QStringLiteral("railStrip"));
    setToolTip(QStringLiteral("Show workspace"));
    setAccessibleName(QStringLiteral("Show workspace"));
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { view_.toggleRailLatch(); });
}

void WorkspaceRailStrip::setRightSide(bool right) {
    if (right == right_)
        return;
    right_ = right;
    update();
}

QString WorkspaceRailStrip::chevron() const {
    return right_ ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right");
}

void WorkspaceRailStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    const double chevronSize = 10;
    // Chevron, gap and grip make 10 + 8 + 38 = 56 points, centred as one block. In a strip 200
    // high the chevron starts at 100 - 28 = 72 and the grip at 72 + 18 = 90.
    const double total = chevronSize + 8 + 38;
    const double top = middle - total / 2;
    PanelSymbols::paint(painter, chevron(),
                        QRectF(width() / 2.0 - chevronSize / 2, top, chevronSize, chevronSize),
                        PanelForeground::at(*this, WorkspaceStyle::secondary().alphaF()));
    // The handle stands on the panel's own background: its foreground, never fainter
    // than what reads there.
    const QColor grip = PanelForeground::at(*this, WorkspaceStyle::secondary().alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grip);
    // The radius is half the grip's width of 3, which rounds its ends off completely.
    painter.drawPath(continuousRoundedRect(QRectF(width() / 2.0 - 1.5, top + chevronSize + 8, 3, 38), 1.5));
}

void WorkspaceRailStrip::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    view_.hoverRail(true);
}

void WorkspaceRailStrip::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    view_.hoverRail(false);
}

} // namespace kyrozand
