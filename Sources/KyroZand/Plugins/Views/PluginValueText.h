#pragma once

// A plugin's value as every view shows it (a form's inputs and review, the review card,
// the action access settings, a workflow run's results): a number as the plugin's JSON
// writes it (2 as "2", 2.5 as "2.5"), a text as it is, yes or no as "Yes" or "No".

#include <string>

#include "zand/PluginValue.h"

namespace kyrozand {

[[nodiscard]] std::string pluginValueText(const zand::PluginValue& value);

} // namespace kyrozand
