#pragma once

// One active to-do in the list: check box, title, favourite star and delete button,
// and its context menu. Rows are drawn by the list (only those in view cost anything),
// so this is a layout and painter for one row in a given rectangle, not a widget.
// Every control calls one store operation with the row's id; the row never edits its
// item itself.

#include <QRectF>
#include <QString>

#include "Features/Todos/TodoItem.h"

class QMenu;
class QPainter;

namespace kyrozand {

class TodosStore;

class TodoRowView {
public:
    enum class Control { none, checkBox, star, remove };

    // `hover` runs from 0 (pointer away) to 1 (pointer over the row), eased; `check`
    // from 0 to 1 while the check box turns into its new symbol (1 at rest).
    TodoRowView(const TodoItem& todo, const QRectF& rect, double hover, double check = 1);

    [[nodiscard]] static double height();

    // The control under `point` (buttons that are not shown cannot be hit).
    [[nodiscard]] Control controlAt(const QPointF& point) const;
    [[nodiscard]] QString toolTip(Control control) const;
    // Runs the control's store operation.
    void activate(Control control, TodosStore& store) const;
    // Fills `menu` with the row's context menu.
    void fillMenu(QMenu& menu, TodosStore& store) const;

    void paint(QPainter& painter) const;

    // Where things are, for the paint and for the hit tests.
    [[nodiscard]] QRectF checkBoxRect() const;
    [[nodiscard]] QRectF starRect() const;
    [[nodiscard]] QRectF removeRect() const;
    [[nodiscard]] QRectF titleRect() const;
    [[nodiscard]] bool starShown() const { return todo_.favorite || hover_ > 0; }
    [[nodiscard]] bool removeShown() const { return hover_ > 0; }

private:
    const TodoItem& todo_;
    QRectF rect_;
    double hover_;
    double check_;
};

} // namespace kyrozand
