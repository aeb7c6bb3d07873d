#pragma once

namespace kyrozand::TodoSymbols {

// Adds the drawings of the to-do symbols to the panel's symbol table.
void install();

} // namespace kyrozand::TodoSymbols
