#pragma once

namespace kyrozand::ShortcutsSymbols {

// Adds the drawings of the symbols the shortcuts views use to the panel's symbols.
void install();

} // namespace kyrozand::ShortcutsSymbols
