#pragma once

// The player the user lets the media follow: any, or one named application.

#include <QString>

#include <optional>

namespace kyrozand {

enum class MediaSourceFilter { any, appleMusic, spotify };

namespace MediaSourceFilters {

// "any", "appleMusic", "spotify"; anything else reads as any.
[[nodiscard]] MediaSourceFilter fromRaw(const QString& raw);
[[nodiscard]] QString raw(MediaSourceFilter filter);
// Whether a state from `bundleIdentifier` may be shown under `filter`. Spotify speaks
// MPRIS as "spotify" here; its macOS identifier is accepted as well.
[[nodiscard]] bool accepts(MediaSourceFilter filter, const QString& bundleIdentifier);

} // namespace MediaSourceFilters
} // namespace kyrozand
