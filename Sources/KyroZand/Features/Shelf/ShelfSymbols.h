#pragma once

namespace kyrozand::ShelfSymbols {

// Adds the drawings of the Tray's symbols to the panel's symbols.
void add();

} // namespace kyrozand::ShelfSymbols
