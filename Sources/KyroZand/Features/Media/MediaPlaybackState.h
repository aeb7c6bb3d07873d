#pragma once

// What plays now: one value that the adapter stream produces line by line and that the
// media manager changes optimistically when the user gives a command.

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace kyrozand {

struct MediaPlaybackState {
    enum class ShuffleMode { off = 0, songs = 1, albums = 2 };
    enum class RepeatMode { off = 0, one = 1, all = 2 };

    QString title;
    QString artist;
    QString album;
    // Shared, never changed after decoding: the same pointer means the same cover, so a
    // cover carried over within one track is not looked at again.
    std::shared_ptr<const QImage> artworkImage;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> appName;
    bool isPlaying = false;
    double duration = 0;  // seconds
    double elapsed = 0;   // seconds, at `timestamp`
    double timestamp = 0; // seconds since 1970
    double playbackRate = 0;
    ShuffleMode shuffleMode = ShuffleMode::off;
    RepeatMode repeatMode = RepeatMode::off;
    std::optional<QString> artworkRemoteURL;

    // The position at `unixSeconds`, within 0…duration (no upper bound without a duration).
    [[nodiscard]] double extrapolatedElapsed(double unixSeconds) const;
    // Title, artist and album joined by U+001F; equal identities are the same track.
    [[nodiscard]] QString trackIdentity() const;

    // "m:ss" or "h:mm:ss"; "0:00" for negative or non-finite input.
    [[nodiscard]] static QString formatTime(double seconds);

    [[nodiscard]] static std::optional<ShuffleMode> shuffleFromRaw(long long raw);
    [[nodiscard]] static std::optional<RepeatMode> repeatFromRaw(long long raw);
    // The button order: shuffle off ↔ songs (albums goes off), repeat off → all → one → off.
    [[nodiscard]] static ShuffleMode nextShuffle(const std::optional<MediaPlaybackState>& state);
    [[nodiscard]] static RepeatMode nextRepeat(const std::optional<MediaPlaybackState>& state);
};

} // namespace kyrozand
