#pragma once

namespace kyrozand::CalendarFeature {

// Puts the calendar into the running program: the next-event wing beside the notch,
// the day agenda on the home tab and the "Calendar" settings pane.
void install();

} // namespace kyrozand::CalendarFeature
