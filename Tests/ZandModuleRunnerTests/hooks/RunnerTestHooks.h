#pragma once

// Compiled only into the runner's test build. It gives module scripts three global
// functions that try one named system call each and answer with the errno it failed
// with, or 0 when it succeeded:
//
//   attempt(name)        on the script's own thread
//   attemptEarly(name)   on a thread started just after confinement, where the engine
//                        starts its own threads
//   attemptNew(name)     on a thread started for the call (-1: none could be started)
//
// They change nothing about the lockdown: they run behind it like any script code.

namespace zand::runner {
class ScriptEngine;
}

namespace zand::runner::testhooks {

// Called right after confinement, before the engine starts.
void afterConfine();
// Called once the lockdown is complete, before the request is read.
void install(ScriptEngine& engine);

} // namespace zand::runner::testhooks
