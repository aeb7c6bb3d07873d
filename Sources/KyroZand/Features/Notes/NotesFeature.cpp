/*
 * Hands over two factories that build the notes' views only when called, both over the same shared
 * store and defaults.
 */
#include "Features/Notes/NotesFeature.h"

#include "Features/Notes/NotesSettingsView.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesSymbols.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Settings/SettingsPanes.h"
#include "Support/UserDefaults.h"

namespace kyrozand::NotesFeature {

void install() {
    NotesSymbols::add();
    // Calling shared() inside the lambda, not here, keeps installation from creating the store.
    PanelWidgetProviders::shared().notes = [](QWidget* parent) -> QWidget* {
        return new NotesWidgetView(NotesStore::shared(), UserDefaults::shared(), parent);
    };
    // The builder's controller argument stays unnamed because this pane needs only its parent.
    SettingsPanes::shared().setBuilder(
        SettingsPane::notes, [](ShelfController&, QWidget* parent) -> QWidget* {
            return new NotesSettingsView(NotesStore::shared(), UserDefaults::shared(), parent);
        });
}

} // namespace kyrozand::NotesFeature
