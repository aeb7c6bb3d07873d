#pragma once

// One archived to-do in the list: a faded check mark, the struck-through title and,
// while the pointer is away, when it was completed in relative words; while the
// pointer is over it, restore and delete-permanently buttons. A layout and painter for
// the list, like TodoRowView.

#include <QRectF>
#include <QString>

#include "Features/Todos/TodoItem.h"

class QMenu;
class QPainter;

namespace kyrozand {

class TodosStore;

class ArchivedTodoRowView {
public:
    enum class Control { none, restore, removeForever };

    // `now` is the moment of drawing, for the completion text.
    ArchivedTodoRowView(const TodoItem& todo, const QRectF& rect, double hover, zand::Date now);

    [[nodiscard]] static double height();

    [[nodiscard]] Control controlAt(const QPointF& point) const;
    [[nodiscard]] QString toolTip(Control control) const;
    void activate(Control control, TodosStore& store) const;
    void fillMenu(QMenu& menu, TodosStore& store) const;

    void paint(QPainter& painter) const;

    // Absent without a completion date.
    [[nodiscard]] QString completedLabel() const;
    [[nodiscard]] QRectF restoreRect() const;
    [[nodiscard]] QRectF removeRect() const;

private:
    const TodoItem& todo_;
    QRectF rect_;
    double hover_;
    zand::Date now_;
};

} // namespace kyrozand
