#include "Features/Shelf/ShelfFeature.h"

#include "Features/Shelf/ShelfSettings.h"
#include "Features/Shelf/ShelfSettingsView.h"
#include "Features/Shelf/ShelfStore.h"
#include "Features/Shelf/ShelfSymbols.h"
#include "Features/Shelf/ShelfThumbnailLoader.h"
#include "Features/Shelf/ShelfView.h"
#include "Panel/PanelWidgetProviders.h"
#include "Settings/SettingsPanes.h"
#include "Support/UserDefaults.h"

namespace kyrozand::ShelfFeature {

void install() {
    ShelfSymbols::add();
    PanelWidgetProviders& providers = PanelWidgetProviders::shared();
    providers.shelf = [](QWidget* parent) -> QWidget* {
        auto* view = new ShelfView(ShelfStore::shared(), UserDefaults::shared(), parent);
        view->setThumbnailLoader(&ShelfThumbnailLoader::shared());
        return view;
    };
    providers.addShelfFile = [](const QString& path, const QString&) { ShelfStore::shared().addFile(path); };
    SettingsPanes::shared().setBuilder(SettingsPane::shelf,
                                       [](ShelfController&, QWidget* parent) -> QWidget* {
                                           return new ShelfSettingsView(UserDefaults::shared(), parent);
                                       });
}

void start() {
    (void)ShelfStore::shared();
}

void clearIfAskedAtQuit() {
    // The entries of an earlier run are cleared too: a file still being read is waited
    // for a little, and cleared once it is in.
    ShelfStore& store = ShelfStore::shared();
    if (ShelfSettings::value(UserDefaults::shared(), ShelfSettings::clearOnQuitKey))
        store.clear();
    // The store writes on a thread of its own: the emptied Tray is on disk before the
    // program ends.
    store.flush();
}

} // namespace kyrozand::ShelfFeature
