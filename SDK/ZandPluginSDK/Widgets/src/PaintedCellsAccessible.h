#pragma once

// Rows, tiles and day cells that are drawn rather than built from widgets still reach
// assistive technology: a widget that draws cells describes each one through
// `AccessibleCells`, and the factory installed here gives every cell an accessible
// element of its own (its name, role, place, selected and enabled state, and a press).

#include <QAccessible>
#include <QRect>
#include <QString>

namespace zand {

class AccessibleCells {
public:
    virtual ~AccessibleCells() = default;
    [[nodiscard]] virtual int accessibleCellCount() const = 0;
    [[nodiscard]] virtual QRect accessibleCellRect(int index) const = 0; // in the widget
    [[nodiscard]] virtual QString accessibleCellName(int index) const = 0;
    [[nodiscard]] virtual bool accessibleCellSelected(int index) const = 0;
    [[nodiscard]] virtual bool accessibleCellEnabled(int index) const = 0;
    [[nodiscard]] virtual QAccessible::Role accessibleCellRole() const = 0;
    virtual void accessibleCellPress(int index) = 0;
};

// Installs the factory (once; main thread).
void installPaintedCellsAccessibility();

} // namespace zand
