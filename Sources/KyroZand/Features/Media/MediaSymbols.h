#pragma once

// The drawings of the player card's symbols.

namespace kyrozand::MediaSymbols {

void install();

} // namespace kyrozand::MediaSymbols
