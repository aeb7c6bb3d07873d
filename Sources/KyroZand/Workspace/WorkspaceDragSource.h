#pragma once

// The drag of one workspace item from a rail row or a customize tile. It starts once
// the pointer has moved 8 points from where it was pressed and reports every movement
// and the release to the workspace view, in the view's own coordinates. A press that
// never became a drag stays a click.

#include <QPoint>
#include <QPointer>
#include <QString>

class QMouseEvent;
class QWidget;

namespace kyrozand {

class ModulesDashboardView;

class WorkspaceDragSource {
public:
    static constexpr double minimumDistance = 8;

    WorkspaceDragSource(QWidget* source, ModulesDashboardView* view, QString item);

    void pressed(const QMouseEvent& event);
    // True once the press has become a drag.
    bool moved(const QMouseEvent& event);
    // True when the release ended a drag (and so is no click).
    bool released(const QMouseEvent& event);
    [[nodiscard]] bool dragging() const { return dragging_; }

private:
    [[nodiscard]] QPointF location(const QMouseEvent& event) const;

    QWidget* source_;
    QPointer<ModulesDashboardView> view_;
    QString item_;
    QPointF pressedAt_;
    bool pressed_ = false;
    bool dragging_ = false;
};

} // namespace kyrozand
