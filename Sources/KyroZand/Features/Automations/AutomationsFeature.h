#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kyrozand {
class ShelfController;
}

namespace kyrozand::AutomationsFeature {

// Puts the automations into the running program's views: the "Workflows" tool, the
// workspace's automations item and pinned workflow cards, the closed panel's run wing
// and the symbols they draw. `openWindow` opens an application window by identifier.
void install(std::function<void(const QString& identifier)> openWindow);

// The content of the "KyroZand Automations" window; `openModuleAccess` opens the
// settings window.
[[nodiscard]] QWidget* editorWindowContent(std::function<void()> openModuleAccess);

// Starts the store on the plugin host's router, once, with runs that other
// participants start opening the panel of `panels` on its "Automations" tab.
void start(ShelfController& panels);

// Asks the run in progress to stop; the first step of quitting.
void cancel();
// Writes what the run history still holds back; the last step of quitting.
void finish();

} // namespace kyrozand::AutomationsFeature
