/*
 * Creates the process's one hooks object on first use, with both callbacks empty.
 */
#include "Plugins/Views/PluginStageHooks.h"

namespace kyrozand {

PluginStageHooks& PluginStageHooks::shared() {
    static PluginStageHooks hooks;
    return hooks;
}

} // namespace kyrozand
