#pragma once

// The players the media can fall back to when the adapter stays silent, driven
// directly instead of through the adapter; and the system output volume the player card
// sets. Both are reached only through these interfaces; the built-in ones know no
// player and no volume, so the fallback never starts and the volume stays where it is.

#include <functional>
#include <optional>

#include <QString>

#include "Features/Media/MediaPlaybackState.h"

namespace kyrozand {

class MediaScriptPlayers {
public:
    enum class PlayerApp { spotify, appleMusic };

    virtual ~MediaScriptPlayers() = default;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void refresh() = 0;
    virtual void setRestriction(std::optional<PlayerApp> restriction) = 0;
    virtual void tell(const QString& command) = 0;
    virtual void seek(double seconds) = 0;
    virtual void setShuffle(bool on) = 0;
    virtual void setRepeat(MediaPlaybackState::RepeatMode mode) = 0;
    // Whether at least one instance of the player runs now.
    [[nodiscard]] virtual bool isRunning(PlayerApp app) const = 0;

    std::function<void(std::optional<MediaPlaybackState>)> onStateChanged;
    std::function<void()> onPermissionDenied;
};

class MediaSystemVolume {
public:
    virtual ~MediaSystemVolume() = default;
    // 0…1, or nothing when it cannot be read.
    [[nodiscard]] virtual std::optional<double> read() = 0;
    // The same, handed over on the main thread once a reading is there (or is known to
    // be missing); a volume that lives behind a server answers later, never blocking.
    virtual void readWhenReady(std::function<void(std::optional<double>)> done) { done(read()); }
    virtual void write(double volume) = 0;
};

class NoScriptPlayers final : public MediaScriptPlayers {
public:
    void start() override {}
    void stop() override {}
    void refresh() override {}
    void setRestriction(std::optional<PlayerApp>) override {}
    void tell(const QString&) override {}
    void seek(double) override {}
    void setShuffle(bool) override {}
    void setRepeat(MediaPlaybackState::RepeatMode) override {}
    [[nodiscard]] bool isRunning(PlayerApp) const override { return false; }
};

class NoSystemVolume final : public MediaSystemVolume {
public:
    [[nodiscard]] std::optional<double> read() override { return std::nullopt; }
    void write(double) override {}
};

} // namespace kyrozand
