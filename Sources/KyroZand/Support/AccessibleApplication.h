#pragma once

// The program as assistive technologies see it: its windows and, while one is open, the
// menu that stands on its own (the panels' gear menu, a row's context menu). Qt leaves
// every pop-up window out of the application's children, so such a menu and its items
// could not be found from the program at all; a menu opened from another menu stays
// where Qt puts it, under the item that opened it.

namespace kyrozand::AccessibleApplication {

// Makes Qt describe the application this way. Idempotent; to be called before the
// accessibility bridge first asks for the application, or the description Qt made by
// then is let go of here.
void install();

} // namespace kyrozand::AccessibleApplication
