/*
 * Turns a plugin value into text, asking for a number before falling back to display().
 */
#include "Plugins/Views/PluginValueText.h"

#include "zand/Json.h"

namespace kyrozand {

std::string pluginValueText(const zand::PluginValue& value) {
    if (const auto number = value.numberValue())
        return zand::json::write(zand::json::encode(*number));
    return value.display();
}

} // namespace kyrozand
