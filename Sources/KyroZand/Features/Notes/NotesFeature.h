#pragma once

namespace kyrozand::NotesFeature {

// Puts the notes into the running program: the widget on the panel's tools tab, the
// "Notes" settings pane and the notes' symbols. The store itself is made by its first
// user (the scratch-note import at launch, the widget, the pane or the quit step).
void install();

} // namespace kyrozand::NotesFeature
