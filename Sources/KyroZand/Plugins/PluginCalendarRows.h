#pragma once

// Gives the calendar the plugins' agenda rows: the calendar asks the plugin host for
// its displayed day, merges the host's rows of a day with its own, and redraws when
// the host's agendas change.

namespace kyrozand {

class CalendarManager;
class NativePluginStore;

namespace PluginCalendarRows {

// A calendar whose store was destroyed first sees no plugin rows.
void connect(NativePluginStore& store, CalendarManager& calendar);

} // namespace PluginCalendarRows
} // namespace kyrozand
