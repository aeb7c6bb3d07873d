#pragma once

// The players the media falls back to when the adapter stays silent, spoken to directly
// over MPRIS at their fixed bus names. Only Spotify has one here; the other player never
// runs. Every call to a player is asynchronous with a time limit, one poll at a time, so
// a player that hangs costs it its state, never the panel its responsiveness.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "Features/Media/MediaScriptPlayers.h"

namespace kyrozand {

class MediaMprisPlayers final : public QObject, public MediaScriptPlayers {
    Q_OBJECT
public:
    static inline const QString kSpotifyBusName = QStringLiteral("org.mpris.MediaPlayer2.spotify");
    // A player that has not answered by then is taken as gone.
    static constexpr int kCallTimeoutMs = 2000;
    static constexpr int kPollIntervalMs = 3000;
    static constexpr int kRefreshAfterCommandMs = 250;

    // Hands the cover a URL names to `done` on the main thread, or nothing.
    using ArtworkFetch = std::function<void(const QUrl&, std::function<void(std::shared_ptr<const QImage>)>)>;

    MediaMprisPlayers(QDBusConnection bus, ArtworkFetch fetchArtwork, QObject* parent = nullptr);
    ~MediaMprisPlayers() override;

    void start() override;
    void stop() override;
    void refresh() override;
    void setRestriction(std::optional<PlayerApp> restriction) override { restriction_ = restriction; }
    void tell(const QString& command) override;
    void seek(double seconds) override;
    void setShuffle(bool on) override;
    void setRepeat(MediaPlaybackState::RepeatMode mode) override;
    [[nodiscard]] bool isRunning(PlayerApp app) const override;

    [[nodiscard]] bool isActive() const { return active_; }
    [[nodiscard]] std::optional<PlayerApp> activePlayer() const { return activePlayer_; }
    [[nodiscard]] bool isPolling() const { return pollInFlight_; }

    // The state a player's org.mpris.MediaPlayer2.Player properties describe; nothing for
    // a stopped player or one without a track. Wrongly typed values read as defaults.
    [[nodiscard]] static std::optional<MediaPlaybackState> stateFromProperties(const QVariantMap& properties,
                                                                               double unixSeconds);
    // The SetPosition offset of `seconds` (whole seconds, in microseconds); nothing when it
    // does not fit a signed 64-bit count.
    [[nodiscard]] static std::optional<qint64> positionMicros(double seconds);

private Q_SLOTS:
    void playerPropertiesChanged();

private:
    [[nodiscard]] std::optional<PlayerApp> commandTarget() const;
    void pollFinished(const QDBusMessage& reply, quint64 generation);
    void deliver(MediaPlaybackState state);
    void requestArtwork(const MediaPlaybackState& state);
    void call(const QString& interface, const QString& method, const QVariantList& arguments);
    void setProperty(const QString& name, const QVariant& value);
    void report(std::optional<MediaPlaybackState> state);

    QDBusConnection bus_;
    ArtworkFetch fetchArtwork_;
    std::optional<PlayerApp> restriction_;
    std::optional<PlayerApp> activePlayer_;
    bool active_ = false;
    bool spotifyRunning_ = false;
    // Owner changes seen; an owner question answered after one is out of date.
    quint64 ownerChanges_ = 0;
    QTimer pollTimer_;
    bool pollInFlight_ = false;
    bool pollAgain_ = false;
    // Bumped by stop(): answers to an earlier run are not delivered.
    quint64 generation_ = 0;
    QString trackId_;
    std::optional<QString> artworkIdentity_;
    std::shared_ptr<const QImage> artworkImage_;
    bool artworkFetchInFlight_ = false;
};

} // namespace kyrozand
