#pragma once

// The player the user lets the media follow: any, or one named application that can
// run here.

#include <QString>

#include <optional>

namespace kyrozand {

enum class MediaSourceFilter { any, spotify };

namespace MediaSourceFilters {

// "any", "spotify"; anything else (a choice of a player that cannot run here, such as
// "appleMusic", included) reads as any.
[[nodiscard]] MediaSourceFilter fromRaw(const QString& raw);
[[nodiscard]] QString raw(MediaSourceFilter filter);
// Whether a state from `bundleIdentifier` may be shown under `filter`. Spotify speaks
// MPRIS as "spotify" here; its macOS identifier is accepted as well.
[[nodiscard]] bool accepts(MediaSourceFilter filter, const QString& bundleIdentifier);

} // namespace MediaSourceFilters
} // namespace kyrozand
