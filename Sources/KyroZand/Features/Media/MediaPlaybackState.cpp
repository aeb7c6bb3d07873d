/*
 * Works out the current position, the track's identity, the time text and the next button modes
 * from playback values, changing no state.
 */
#include "Features/Media/MediaPlaybackState.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace kyrozand {

// With elapsed 60 at timestamp 1000 and rate 1, asking at 1010 gives 70, or 65 if that is the
// duration. A playing state with rate 0 or less advances at 1.
double MediaPlaybackState::extrapolatedElapsed(double unixSeconds) const {
    double position = elapsed;
    if (isPlaying) {
        const double rate = playbackRate > 0 ? playbackRate : 1.0;
        position = elapsed + rate * (unixSeconds - timestamp);
    }
    // Written as a negation so that NaN becomes 0 too, as does a clock set back before the
    // timestamp.
    if (!(position >= 0))
        position = 0;
    if (duration > 0 && position > duration)
        position = duration;
    return position;
}

QString MediaPlaybackState::trackIdentity() const {
    return title + QChar(0x1F) + artist + QChar(0x1F) + album;
}

QString MediaPlaybackState::formatTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // Past the largest whole number of seconds there is no exact form; the largest one
    // stands for all of them.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // Casting a double too large for the type is undefined, so the limit is tested first.
    const std::int64_t t = seconds >= kTwoTo63 ? std::numeric_limits<std::int64_t>::max()
                                               : static_cast<std::int64_t>(std::floor(seconds));
    // Seconds are rounded down: 75.9 gives "1:15" and 3725 gives "1:02:05".
    if (t < 3600)
        return QString::asprintf("%lld:%02lld", static_cast<long long>(t / 60),
                                 static_cast<long long>(t % 60));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(t / 3600),
                             static_cast<long long>((t % 3600) / 60), static_cast<long long>(t % 60));
}

// Checked before the cast, which would otherwise yield values without an enumerator.
std::optional<MediaPlaybackState::ShuffleMode> MediaPlaybackState::shuffleFromRaw(long long raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<ShuffleMode>(raw);
}

std::optional<MediaPlaybackState::RepeatMode> MediaPlaybackState::repeatFromRaw(long long raw) {
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<RepeatMode>(raw);
}

MediaPlaybackState::ShuffleMode
MediaPlaybackState::nextShuffle(const std::optional<MediaPlaybackState>& state) {
    if (!state || state->shuffleMode == ShuffleMode::off)
        return ShuffleMode::songs;
    return ShuffleMode::off;
}

MediaPlaybackState::RepeatMode
MediaPlaybackState::nextRepeat(const std::optional<MediaPlaybackState>& state) {
    if (!state)
        return RepeatMode::all;
    switch (state->repeatMode) {
    case RepeatMode::off:
        return RepeatMode::all;
    case RepeatMode::all:
        return RepeatMode::one;
    case RepeatMode::one:
        return RepeatMode::off;
    }
    // Reached only if repeatMode holds none of its enumerators.
    return RepeatMode::off;
}

} // namespace kyrozand
