#pragma once

// A list view of one column as assistive technologies see it: a list whose children are
// its rows, named by their accessible text (else their display text), selected, checked
// and enabled as the model says. While the list has the keyboard its current row is what
// has the focus, not the list around it too, so a screen reader finds one focused node:
// the row the keys move from. A row's action does what the keyboard does to it: a
// checkable row is toggled, a row of a list that selects is selected. A control drawn
// inside each row beside the row's own (a star beside its switch) is a child of the row.

#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QListView;
class QModelIndex;

namespace kyrozand::ItemRowsAccessible {

// A control drawn in every row: a check box named `name`, checked as the row's
// `checkedRole` says, at `place` of the row's rectangle (the view's own coordinates);
// its action is `toggle`, what its click does.
struct RowPart {
    QString name;
    int checkedRole = 0;
    std::function<QRect(const QRect& row)> place;
    std::function<void(const QModelIndex& row)> toggle;
};

// Describes `view` this way from now on, with `parts` in each row. Called before
// assistive technologies first ask for it (in the constructor that makes it).
void describe(QListView* view, std::vector<RowPart> parts = {});

} // namespace kyrozand::ItemRowsAccessible
