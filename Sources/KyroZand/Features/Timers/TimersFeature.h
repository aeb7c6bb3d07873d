#pragma once

// Where the timers enter the application: the timers card of the tools tab, the timer
// wing beside the closed panels and the timers' symbols.

namespace kyrozand::TimersFeature {

// Fills the panel's timers tool and timer wing for every panel made from now on.
void install();

} // namespace kyrozand::TimersFeature
