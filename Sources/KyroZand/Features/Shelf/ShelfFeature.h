#pragma once

namespace kyrozand::ShelfFeature {

// Puts the Tray into the running program: its view on every panel's "Tray" tab, the
// "Add Files…" hook, its symbols and its settings pane.
void install();

// At quit: empties the Tray (deleting its stored copies) when "shelf.clearOnQuit" is on.
void clearIfAskedAtQuit();

} // namespace kyrozand::ShelfFeature
