#pragma once

#include <QString>

#include <functional>

namespace kyrozand::DisplayLoss {

// When the X server goes (a logout, a crash), Qt's xcb plugin ends the process with
// exit(1) at once, right after one warning: "The X11 connection broke (error N). Did
// the X11 server die?" from its event dispatch on the main thread, or "The X11
// connection broke: … (code N)" from the Xlib I/O error handler on whichever thread
// made the Xlib call (Xlib's own handler then says "XIO: fatal IO error" and exits).
// That warning is the last moment the program runs, and the only word Qt gives, so it
// is caught here: `quitSteps` runs on the main thread (what a quit runs: the pending
// writes of every store), then the process ends with status 1, the status Qt and Xlib
// end with, without the static destructors that would run under threads still working.
void install(std::function<void()> quitSteps);

// Whether a Qt message is the xcb plugin's word that the display connection is gone.
[[nodiscard]] bool isLossMessage(QtMsgType type, const QString& message);

} // namespace kyrozand::DisplayLoss
