#pragma once

namespace kyrozand {

// Puts the camera mirror into the panel's tools and the settings window. The manager is
// made on first use of either, never at start.
void installMirror();
// At quit: no mirror counts as visible any more and the session stops, if the mirror
// was ever used.
void stopMirror();

} // namespace kyrozand
