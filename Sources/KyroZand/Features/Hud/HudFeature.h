#pragma once

// The volume HUD in the running program: its wings in the closed panel, and its start.

namespace kyrozand::HudFeature {

// The symbols, the wings and the settings pane (from the application's constructor).
void install();
// Follows the default output, the plugin volume controls and the backlight, then takes
// the media keys when asked to (from the launch steps).
void start();

} // namespace kyrozand::HudFeature
