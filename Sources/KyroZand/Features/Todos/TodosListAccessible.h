#pragma once

// The to-dos list as assistive technologies see it: a list whose children are its rows,
// painted by one view. An active to-do is a check box named by its title, checked when
// done; an archived one a list item; the archive header a button that expands. The row
// that has the keyboard is the focused child.

#include <cstddef>

namespace kyrozand {

class TodosListView;

namespace TodosListAccessible {

// Makes Qt describe every `TodosListView` this way. Idempotent.
void install();

// Tells assistive technologies that the row at `index` took the keyboard.
void announceFocus(TodosListView* view, std::ptrdiff_t index);

} // namespace TodosListAccessible
} // namespace kyrozand
