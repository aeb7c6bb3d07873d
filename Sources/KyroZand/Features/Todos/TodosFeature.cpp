/*
 * Connects the to-do views to the registries that build the program's wings, panel widgets and
 * settings panes. Only builder functions are stored here; a view is made when its registry calls
 * one, under the parent passed in, and the three views work on the same shared store.
 */
#include "Features/Todos/TodosFeature.h"

#include "Features/Todos/TodoCountWing.h"
#include "Features/Todos/TodoSymbols.h"
#include "Features/Todos/TodosSettingsView.h"
#include "Features/Todos/TodosStore.h"
#include "Features/Todos/TodosWidgetView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"
#include "Settings/SettingsPanes.h"
#include "Support/UserDefaults.h"

namespace kyrozand::TodosFeature {

void install() {
    // Registers the drawings before any builder is in place, so that a view finds its symbols when
    // it first paints.
    TodoSymbols::install();
    WingProviders::shared().todoCount = [](QWidget* parent) -> QWidget* {
        return new TodoCountWing(TodosStore::shared(), parent);
    };
    PanelWidgetProviders::shared().todos = [](QWidget* parent) -> QWidget* {
        return new TodosWidgetView(TodosStore::shared(), UserDefaults::shared(), parent);
    };
    SettingsPanes::shared().setBuilder(
        SettingsPane::todos, [](ShelfController&, QWidget* parent) -> QWidget* {
            return new TodosSettingsView(TodosStore::shared(), UserDefaults::shared(), parent);
        });
}

} // namespace kyrozand::TodosFeature
