#pragma once

// Cover art as the adapter sends it: Base64 text of an image file. Decoding is bounded
// before a pixel is allocated, because the bytes come from whatever a player names.

#include <QImage>

#include <memory>
#include <string_view>

namespace kyrozand::MediaArtworkImage {

// Covers larger than this are not decoded at all.
inline constexpr quint32 kMaximumSide = 8192;
inline constexpr quint64 kMaximumPixels = 24'000'000;
// What QImageReader may allocate for one cover, in MiB.
inline constexpr int kAllocationLimitMiB = 128;
// Shown at most this large, so a huge cover costs nothing once decoded.
inline constexpr int kShownSide = 512;

// Strict Base64 (standard alphabet, padding, no line breaks) of a PNG, JPEG or WebP
// whose stated size is within the limits; else nothing.
[[nodiscard]] std::shared_ptr<const QImage> decodeBase64(std::string_view text);
// The image bytes themselves.
[[nodiscard]] std::shared_ptr<const QImage> decodeBytes(std::string_view bytes);

} // namespace kyrozand::MediaArtworkImage
