#pragma once

namespace kyrozand::CalendarSymbols {

// Adds the calendar's own symbols to the panel's catalogue.
void install();

} // namespace kyrozand::CalendarSymbols
