#pragma once

// Small pictures a plugin sends inside its snapshot (its icon, a section's picture):
// PNG only, at most 8,192 bytes and 256 pixels a side, checked before anything is
// decoded. Anything else gives no image.

#include <QImage>

#include <optional>

#include "zand/Json.h"

namespace kyrozand::PluginArtwork {

inline constexpr std::size_t maximumBytes = 8'192;
inline constexpr std::uint32_t maximumSide = 256;

// The decoded first image; its size in points is its size in pixels.
[[nodiscard]] std::optional<QImage> image(const zand::Bytes& bytes);

} // namespace kyrozand::PluginArtwork
