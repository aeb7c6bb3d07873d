#pragma once

// Puts the plugin views into the running program: the workspace stage's plugin
// dashboards and the closed panel's plugin line.

namespace kyrozand::PluginViews {

void install();

} // namespace kyrozand::PluginViews
