#pragma once

// The one owner of what plays now: it runs the adapter stream and restarts it, falls
// back to the directly driven players when allowed, filters states by the chosen
// player, keeps a track's cover across its updates, derives the cover's tint and the
// player's icon, and sends the user's commands with their effect shown at once.

#include <QColor>
#include <QIcon>
#include <QObject>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "Features/Media/MediaAdapterTransport.h"
#include "Features/Media/MediaPlaybackState.h"
#include "Features/Media/MediaScriptPlayers.h"
#include "Features/Media/MediaSourceFilter.h"

namespace kyrozand {

class MainScheduler;
class ScheduledWork;
class UserDefaults;

class MusicManager final : public QObject {
    Q_OBJECT
public:
    static inline const QString kEnabledKey = QStringLiteral("media.enabled");
    static inline const QString kRestrictToKey = QStringLiteral("media.restrictTo");
    static inline const QString kShowVisualizerKey = QStringLiteral("media.showVisualizer");
    static inline const QString kAllowScriptFallbackKey = QStringLiteral("media.allowScriptFallback");

    struct Parts {
        std::unique_ptr<MediaAdapterTransport> transport;
        std::unique_ptr<MediaScriptPlayers> scriptPlayers;
        std::unique_ptr<MediaSystemVolume> systemVolume;
        // Seconds since 1970, for the optimistic updates.
        std::function<double()> clock;
    };

    [[nodiscard]] static MusicManager& shared();
    MusicManager(UserDefaults& defaults, MainScheduler& scheduler, Parts parts, QObject* parent = nullptr);
    ~MusicManager() override;

    void start();
    void stop();

    [[nodiscard]] const std::optional<MediaPlaybackState>& playback() const { return playback_; }
    [[nodiscard]] QColor artworkTint() const { return artworkTint_; }
    [[nodiscard]] const QIcon& sourceAppIcon() const { return sourceAppIcon_; }
    [[nodiscard]] bool usingScriptFallback() const { return usingScriptFallback_; }
    [[nodiscard]] bool automationPermissionDenied() const { return automationPermissionDenied_; }
    [[nodiscard]] double systemVolume() const { return systemVolume_; }
    [[nodiscard]] bool isStarted() const { return started_; }

    [[nodiscard]] bool mediaEnabled() const;
    void setMediaEnabled(bool enabled);
    [[nodiscard]] QString restrictToRaw() const;
    void setRestrictToRaw(const QString& raw);
    [[nodiscard]] MediaSourceFilter filter() const { return MediaSourceFilters::fromRaw(restrictToRaw()); }
    [[nodiscard]] bool showVisualizer() const;
    void setShowVisualizer(bool show);

    // The player's commands, each shown at once on `playback`.
    void togglePlayPause();
    void seek(double seconds);
    void toggleShuffle();
    void cycleRepeatMode();
    void setSystemVolume(double volume);
    // A fresh reading, published without writing it back.
    void setSystemVolumeReading(double volume);
    // Asks the system for its volume and publishes it as a reading when it lands.
    void readSystemVolume();

    [[nodiscard]] MediaAdapterTransport& transport() { return *transport_; }
    [[nodiscard]] MediaScriptPlayers& scriptPlayers() { return *scriptPlayers_; }

Q_SIGNALS:
    void playbackChanged();
    void artworkTintChanged();
    void sourceAppIconChanged();
    void settingsChanged();
    void fallbackChanged();
    void systemVolumeChanged();

private:
    void beginListening();
    void adapterLine(std::optional<MediaPlaybackState> state);
    void adapterTerminated();
    void scheduleFallbackProbe(std::chrono::milliseconds delay);
    void beginScriptFallbackIfPossible();
    void ingest(std::optional<MediaPlaybackState> state, bool fromFallback);
    // Shows `state` as far as the chosen player lets it through.
    void present(std::optional<MediaPlaybackState> state);
    void updateDerived(const std::optional<MediaPlaybackState>& previous,
                       const std::optional<MediaPlaybackState>& current);
    void restrictionDidChange();
    void setUsingScriptFallback(bool on);
    void publish(std::optional<MediaPlaybackState> state);
    [[nodiscard]] std::optional<MediaScriptPlayers::PlayerApp> restriction() const;

    UserDefaults& defaults_;
    MainScheduler& scheduler_;
    std::unique_ptr<MediaAdapterTransport> transport_;
    std::unique_ptr<MediaScriptPlayers> scriptPlayers_;
    std::unique_ptr<MediaSystemVolume> volume_;
    std::function<double()> clock_;

    std::optional<MediaPlaybackState> playback_;
    // The players' latest state as it came, before the choice of player: a new choice
    // shows what plays now, not only what plays next.
    std::optional<MediaPlaybackState> incoming_;
    QColor artworkTint_;
    QIcon sourceAppIcon_;
    std::optional<QString> iconCacheBundleID_;
    bool usingScriptFallback_ = false;
    bool automationPermissionDenied_ = false;
    double systemVolume_ = 0.5;

    bool started_ = false;
    bool adapterEverDelivered_ = false;
    int adapterRestartAttempts_ = 0;
    std::unique_ptr<ScheduledWork> fallbackProbe_;
    std::list<std::unique_ptr<ScheduledWork>> restarts_;
    std::unique_ptr<ScheduledWork> pendingVolumeWrite_;
};

} // namespace kyrozand
