#pragma once

namespace kyrozand {

// Adds the drawings of the mirror's symbols to the panel's catalogue.
void addMirrorSymbols();

} // namespace kyrozand
