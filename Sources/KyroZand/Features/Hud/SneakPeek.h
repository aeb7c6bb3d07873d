#pragma once

// What a change shown beside the notch is about, and where it came from.

namespace kyrozand {

enum class SneakPeekType { volume, brightness, mute };

enum class HUDEventSource {
    internalControl, // made by this program: keys, the level bar, the settings pane, a plugin command
    external,        // noticed on the device
};

} // namespace kyrozand
