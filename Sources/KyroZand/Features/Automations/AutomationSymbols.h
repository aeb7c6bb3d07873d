#pragma once

namespace kyrozand::AutomationSymbols {

// Adds the drawings of the run phases, the checkpoint and the review card.
void install();

} // namespace kyrozand::AutomationSymbols
