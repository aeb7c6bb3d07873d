#pragma once

namespace kyrozand::CalendarFeature {

// Puts the calendar into the running program: the next-event wing beside the notch,
// the day agenda on the home tab and the "Calendar" settings pane.
void install();

// Joins the calendar's read service to the plugin host's action router, once.
void startBusReads();

} // namespace kyrozand::CalendarFeature
