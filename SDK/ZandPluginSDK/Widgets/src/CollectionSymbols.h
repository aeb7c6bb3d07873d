#pragma once

namespace zand {

// Adds the drawings of every symbol the collection renderer names (once; main thread).
void registerCollectionSymbols();

} // namespace zand
