#pragma once

namespace kyrozand::TimerSymbols {

// Adds the drawings of the timers' own symbols: "chevron.down", "checkmark" and
// "pause.fill".
void install();

} // namespace kyrozand::TimerSymbols
