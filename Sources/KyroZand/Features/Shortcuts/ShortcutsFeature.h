#pragma once

namespace kyrozand::ShortcutsFeature {

// Puts the shortcuts widget into the panel (the "Shortcuts" tool and the home view),
// the Shortcuts pane into the settings window, and the symbols they draw into the
// panel's symbols.
void install();

} // namespace kyrozand::ShortcutsFeature
