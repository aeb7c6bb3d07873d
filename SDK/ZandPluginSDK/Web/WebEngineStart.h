#pragma once

// What every web engine module of the program does once, before it makes any web
// engine object: the private "zand-view" scheme must be known before the engine
// starts, and the engine draws through a context shared with the application's,
// which the program does not ask for at start (that would cost every launch).

namespace kyrozand::web {

void prepareEngine();

} // namespace kyrozand::web
