/*
 * Connects the media views to the hooks through which panels and the settings window get their
 * widgets. install() does so for the shared objects, while connectPanels() works with whichever
 * ones it is given. The hooks are factories: each call makes a new widget under the given parent.
 * They keep references to the manager, which therefore has to outlive them.
 */
#include "Features/Media/MediaFeature.h"

#include "Features/Media/MediaClosedWings.h"
#include "Features/Media/MediaPlayerCard.h"
#include "Features/Media/MediaSettingsView.h"
#include "Features/Media/MediaSymbols.h"
#include "Features/Media/MusicManager.h"
#include "Settings/SettingsPanes.h"
#include "Support/UserDefaults.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"

namespace kyrozand::MediaFeature {

void install() {
    MediaSymbols::install();
    connectPanels(MusicManager::shared(), WingProviders::shared(), PanelWidgetProviders::shared());
    SettingsPanes::shared().setBuilder(SettingsPane::media, [](ShelfController&, QWidget* parent) -> QWidget* {
        return new MediaSettingsView(MusicManager::shared(), UserDefaults::shared(), parent);
    });
}

void connectPanels(MusicManager& manager, WingProviders& wings, PanelWidgetProviders& widgets) {
    wings.mediaPlaybackExists = [&manager] { return manager.playback().has_value(); };
    wings.mediaLeft = [&manager](QWidget* parent) -> QWidget* {
        return new MediaClosedWingLeft(manager, parent);
    };
    wings.mediaRight = [&manager](QWidget* parent) -> QWidget* {
        return new MediaClosedWingRight(manager, parent);
    };
    // The closed panels decide their wings again only when playback comes or goes.
    QObject::connect(&manager, &MusicManager::playbackChanged, &wings,
                     [&manager, &wings, had = manager.playback().has_value()]() mutable {
                         const bool has = manager.playback().has_value();
                         // exchange() stores the new state and returns the old one. A change of
                         // track goes from true to true and emits nothing; the end of playback
                         // goes from true to false and emits once.
                         if (std::exchange(had, has) != has)
                             Q_EMIT wings.changed();
                     });
    widgets.mediaPlayerCard = [&manager](double artworkSize, QWidget* parent) -> QWidget* {
        return new MediaPlayerCard(manager, artworkSize, parent);
    };
    widgets.artworkTint = [&manager]() -> std::optional<QColor> { return manager.artworkTint(); };
    // With `widgets` as the context object, the connection ends when either side is destroyed.
    QObject::connect(&manager, &MusicManager::artworkTintChanged, &widgets,
                     [&widgets] { Q_EMIT widgets.artworkTintChanged(); });
}

} // namespace kyrozand::MediaFeature
