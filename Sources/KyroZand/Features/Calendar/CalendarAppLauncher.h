#pragma once

// The desktop's calendar application, reached through the applications registered
// with GIO: a link of the "ical" scheme only opens in an application that claims that
// scheme, and the fallback starts the default application for "text/calendar". GIO is
// called from the calendar module, loaded on the first use, not linked here.

#include <QString>

namespace kyrozand::CalendarAppLauncher {

// True when an application registered for the link's scheme took it.
[[nodiscard]] bool openLink(const QString& link);
// Starts the default "text/calendar" application without arguments; nothing happens
// without one.
void launch();

} // namespace kyrozand::CalendarAppLauncher
