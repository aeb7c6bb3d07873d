#pragma once

// Whether the program has a display to start on, asked before the application object
// is made. Qt's platform integration ends the process with abort() (and a core file)
// when it cannot start: a start from a terminal without DISPLAY, with DISPLAY naming a
// server that is not there, or with one whose X server refuses us (no xauth cookie).
// The program says so in one sentence and ends with status 1 instead.

#include <QString>

#include <optional>

namespace kyrozand::DisplayAvailability {

// The platform and display Qt will start on, read from the command line and the
// environment as Qt reads them: "-platform NAME" over QT_QPA_PLATFORM over the X11
// default, and for X11 "-display NAME" over DISPLAY.
struct Target {
    // The first platform to be tried (its name without arguments: "xcb", "offscreen").
    QString platform;
    // Whether that is X11, which is then asked before Qt is.
    bool x11 = true;
    // The X display's name, empty when none was given.
    QString display;
};
[[nodiscard]] Target target(int argc, char** argv);

struct Problem {
    enum class Kind {
        // No X server answers at the display (or no display was named).
        notFound,
        // An X server answered and refused the connection; `reason` is its word.
        refused,
        // A platform other than X11 was chosen and could not start.
        platformFailed,
    };
    Kind kind = Kind::notFound;
    Target target;
    QString reason;
};

// Connects to the target's X display: nothing when it answers (or the platform is not
// X11, which Qt starts on its own). A connection the server took is held until
// `endPlatformStartGuard`, so that a server that resets when its last client leaves
// does not reset between this check and the platform's start. Must run before any other
// thread exists: what the X server says when it refuses is written to standard error by
// the X library, and is taken from there for the sentence.
[[nodiscard]] std::optional<Problem> check(const Target& target);

// The one sentence that ends a start without a display: why, and, when another copy
// runs for this profile, that it does and on which display (`runningDisplay` empty when
// that copy did not say).
[[nodiscard]] QString sentence(const Problem& problem, const std::optional<QString>& runningDisplay);

// Until the application object stands, a platform that fails to start anyway (the X
// server went away after `check`, or a platform the user chose cannot start) ends the
// process with `sentence` and status 1, not with Qt's abort.
// The guard's end also lets go of the connection `check` held.
void guardPlatformStart(const Target& target);
void endPlatformStartGuard();

} // namespace kyrozand::DisplayAvailability
