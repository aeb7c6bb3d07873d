#pragma once

namespace kyrozand::NotesSymbols {

// Adds the drawings of the notes' symbols to the panel's symbol table.
void add();

} // namespace kyrozand::NotesSymbols
