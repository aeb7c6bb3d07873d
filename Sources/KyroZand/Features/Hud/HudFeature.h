#pragma once

// The volume HUD in the running program: its wings in the closed panel, and its start.

namespace kyrozand::HudFeature {

// The symbols and the wings (from the application's constructor).
void install();
// Follows the default output and the plugin volume controls (from the launch steps).
void start();

} // namespace kyrozand::HudFeature
