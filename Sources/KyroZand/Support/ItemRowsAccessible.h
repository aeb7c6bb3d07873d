#pragma once

// A list view of one column as assistive technologies see it: a list whose children are
// its rows, named by their accessible text (else their display text), selected, checked
// and enabled as the model says. While the list has the keyboard its current row is what
// has the focus, not the list around it too, so a screen reader finds one focused node:
// the row the keys move from. A row's action does what the keyboard does to it: a
// checkable row is toggled, a row of a list that selects is selected.

class QListView;

namespace kyrozand::ItemRowsAccessible {

// Describes `view` this way from now on. Called before assistive technologies first
// ask for it (in the constructor that makes it).
void describe(QListView* view);

} // namespace kyrozand::ItemRowsAccessible
