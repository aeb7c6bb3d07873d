#pragma once

// The accent colour of a cover: its average colour, kept bright enough to read on the
// dark panel, or white at 0.85 when there is no cover to take it from.

#include <QColor>
#include <QImage>

#include <optional>

namespace kyrozand::MediaArtworkColor {

// The average of the cover reduced to 12 × 12 pixels, ignoring nearly transparent ones.
[[nodiscard]] std::optional<QColor> averageColor(const QImage& image);
[[nodiscard]] QColor tint(const QImage* image);
[[nodiscard]] inline QColor noCoverTint() {
    return QColor::fromRgbF(1, 1, 1, 0.85f);
}

} // namespace kyrozand::MediaArtworkColor
