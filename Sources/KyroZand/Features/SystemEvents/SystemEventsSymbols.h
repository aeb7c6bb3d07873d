#pragma once

namespace kyrozand::SystemEventsSymbols {

// Adds the drawings of the battery and Bluetooth symbols to the panel's symbols.
void install();

} // namespace kyrozand::SystemEventsSymbols
