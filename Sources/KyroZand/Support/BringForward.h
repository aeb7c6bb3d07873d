#pragma once

// Brings a window of ours that is already open to the user, wherever it is: back from
// being minimised, onto the desktop the user is on now, above the other windows and
// with the keyboard. Every window of which the program keeps one (the settings window,
// the automation editor, a display's customize window, the preview, the choosers) comes
// forward through here when it is asked for again.
//
// A window left on another virtual desktop is moved to the current one rather than the
// user being taken to its desktop: the user asked for it where they are. A window on
// every desktop stays so.

class QWidget;

namespace kyrozand {

// `window` is a top-level widget that has been shown; one that is hidden is shown.
void bringForward(QWidget* window);

} // namespace kyrozand
