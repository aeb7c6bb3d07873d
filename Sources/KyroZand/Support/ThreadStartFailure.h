#pragma once

#include <functional>

namespace kyrozand::ThreadStartFailure {

// A thread that cannot start (the user's thread limit reached) makes std::thread throw
// std::system_error, and where nothing catches it the program ends at once through
// std::terminate, losing whatever waited to be written. When that happens on the main
// thread, where the stores live, `quitSteps` (what a quit runs: every store's pending
// write) runs first; then the program ends as it would have. GLib, which ends the
// process when it cannot make a thread it needs, gets the same. Any other end through
// std::terminate or a GLib error stays as it was.
void install(std::function<void()> quitSteps);

} // namespace kyrozand::ThreadStartFailure
