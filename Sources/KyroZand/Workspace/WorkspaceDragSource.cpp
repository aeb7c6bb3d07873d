/*
 * Tells a click from a drag by feeding left-button press, move and release through two flags.
 * Distance is measured in global coordinates, so a source that moves under the pointer does not
 * disturb it; positions are converted only when reported to the view.
 */
#include "Workspace/WorkspaceDragSource.h"

#include <QLineF>
#include <QMouseEvent>

#include "Workspace/ModulesDashboardView.h"

namespace kyrozand {

WorkspaceDragSource::WorkspaceDragSource(QWidget* source, ModulesDashboardView* view, QString item)
    : source_(source), view_(view), item_(std::move(item)) {}

QPointF WorkspaceDragSource::location(const QMouseEvent& event) const {
    if (!view_)
        return event.position();
    return QPointF(view_->mapFromGlobal(event.globalPosition().toPoint()));
}

void WorkspaceDragSource::pressed(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton)
        return;
    pressed_ = true;
    dragging_ = false;
    pressedAt_ = event.globalPosition();
}

bool WorkspaceDragSource::moved(const QMouseEvent& event) {
    if (!pressed_ || !(event.buttons() & Qt::LeftButton))
        return false;
    // A move of 5 by 6 points measures about 7.8 and is still a click; once dragging, coming back
    // closer does not end it.
    if (!dragging_ && QLineF(pressedAt_, event.globalPosition()).length() < minimumDistance)
        return false;
    dragging_ = true;
    if (view_)
        view_->dragChanged(item_, location(event));
    return true;
}

bool WorkspaceDragSource::released(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton || !pressed_)
        return false;
    pressed_ = false;
    // Clears the flag whatever the outcome, so the next press starts afresh.
    if (!std::exchange(dragging_, false))
        return false;
    if (view_)
        view_->dragEnded(item_, location(event));
    return true;
}

} // namespace kyrozand
