#pragma once

namespace kyrozand::HudSymbols {

// Adds the drawings of the speaker and sun symbols of the HUD to the panel's table.
void install();

} // namespace kyrozand::HudSymbols
