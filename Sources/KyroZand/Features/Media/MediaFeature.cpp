#include "Features/Media/MediaFeature.h"

#include "Features/Media/MediaClosedWings.h"
#include "Features/Media/MusicManager.h"
#include "Panel/PanelWidgetProviders.h"
#include "Panel/WingProviders.h"

namespace kyrozand::MediaFeature {

void install() {
    MusicManager& manager = MusicManager::shared();
    WingProviders& wings = WingProviders::shared();
    wings.mediaPlaybackExists = [] { return MusicManager::shared().playback().has_value(); };
    wings.mediaLeft = [](QWidget* parent) -> QWidget* {
        return new MediaClosedWingLeft(MusicManager::shared(), parent);
    };
    wings.mediaRight = [](QWidget* parent) -> QWidget* {
        return new MediaClosedWingRight(MusicManager::shared(), parent);
    };
    // The closed panels decide their wings again only when playback comes or goes.
    QObject::connect(&manager, &MusicManager::playbackChanged, &wings,
                     [&wings, had = manager.playback().has_value()]() mutable {
                         const bool has = MusicManager::shared().playback().has_value();
                         if (std::exchange(had, has) != has)
                             Q_EMIT wings.changed();
                     });
    PanelWidgetProviders& widgets = PanelWidgetProviders::shared();
    widgets.artworkTint = []() -> std::optional<QColor> { return MusicManager::shared().artworkTint(); };
    QObject::connect(&manager, &MusicManager::artworkTintChanged, &widgets,
                     [&widgets] { Q_EMIT widgets.artworkTintChanged(); });
}

} // namespace kyrozand::MediaFeature
