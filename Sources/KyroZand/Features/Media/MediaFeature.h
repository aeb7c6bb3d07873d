#pragma once

// Where the media enters the application: its wings beside the closed panels and the
// cover's tint behind the open ones.

namespace kyrozand {
class MusicManager;
class PanelWidgetProviders;
class WingProviders;
} // namespace kyrozand

namespace kyrozand::MediaFeature {

// Fills the media wings, the player card and the artwork tint for every panel made from
// now on, and gives the settings window its media pane.
void install();
// The same with the given manager and hooks.
void connectPanels(MusicManager& manager, WingProviders& wings, PanelWidgetProviders& widgets);

} // namespace kyrozand::MediaFeature
