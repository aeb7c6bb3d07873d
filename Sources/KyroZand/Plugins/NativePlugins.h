#pragma once

// Wires the native plugin host into the program: the workspace reads the installed
// plugins from the plugin store and redraws when it changes.

namespace kyrozand::NativePlugins {

void install();

} // namespace kyrozand::NativePlugins
