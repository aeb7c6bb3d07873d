#pragma once

namespace kyrozand::ShelfFeature {

// Puts the Tray into the running program: its view on every panel's "Tray" tab, the
// "Add Files…" hook, its symbols and its settings pane.
void install();

// At start: the store reads the Tray's file on a thread of its own and, once read,
// keeps hold of the entries' files, so a file moved before the Tray is first shown is
// followed too. The view is made at the Tray's first showing.
void start();

// At quit: empties the Tray (deleting its stored copies) when "shelf.clearOnQuit" is on.
void clearIfAskedAtQuit();

} // namespace kyrozand::ShelfFeature
