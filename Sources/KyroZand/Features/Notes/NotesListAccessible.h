#pragma once

// The note list as assistive technologies see it: a list whose children are its rows, one
// per note, named by the note's title, selected when it is the note shown. While the list
// has the keyboard the current row is what has the focus, not the list around it, so a
// screen reader finds one focused node, the row the keys move from.

namespace kyrozand::NotesListAccessible {

// Makes Qt describe every `NotesListView` this way. Idempotent.
void install();

} // namespace kyrozand::NotesListAccessible
