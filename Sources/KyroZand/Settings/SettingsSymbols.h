#pragma once

namespace kyrozand::SettingsSymbols {

// Adds the drawings of the settings window's pane symbols and of its own buttons.
void install();

} // namespace kyrozand::SettingsSymbols
