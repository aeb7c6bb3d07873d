/*
 * Reduces a cover to one opaque average colour, then moves that colour into a range of saturation
 * and brightness. A null image or one with no visible pixel has no average, and tint() then falls
 * back to the colour used without a cover.
 */
#include "Features/Media/MediaArtworkColor.h"

#include <QPainter>

#include <algorithm>

namespace kyrozand::MediaArtworkColor {

std::optional<QColor> averageColor(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    // This format fixes the byte order as red, green, blue, alpha on any machine, which the
    // indexing below relies on.
    QImage small(12, 12, QImage::Format_RGBA8888_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(0, 0, 12, 12), image);
    }
    quint64 red = 0, green = 0, blue = 0, counted = 0;
    for (int y = 0; y < 12; ++y) {
        const uchar* row = small.constScanLine(y);
        for (int x = 0; x < 12; ++x) {
            const uchar* pixel = row + x * 4;
            // Alpha below 26 of 255, about a tenth, is left out of both sums and count.
            if (pixel[3] < 26)
                continue;
            red += pixel[0];
            green += pixel[1];
            blue += pixel[2];
            ++counted;
        }
    }
    if (counted == 0)
        return std::nullopt;
    const auto channel = [counted](quint64 sum) { return static_cast<double>(sum) / counted / 255.0; };
    return QColor::fromRgbF(static_cast<float>(channel(red)), static_cast<float>(channel(green)),
                            static_cast<float>(channel(blue)), 1.0f);
}

QColor tint(const QImage* image) {
    if (image == nullptr)
        return noCoverTint();
    const std::optional<QColor> average = averageColor(*image);
    if (!average)
        return noCoverTint();
    float h = 0, s = 0, b = 0, a = 0;
    average->toHsv().getHsvF(&h, &s, &b, &a);
    // Nearly grey covers have no dependable hue, so they give a grey: brightness 0.2 becomes 0.55
    // and is raised to 0.75, 0.5 becomes 0.85, and 0.9 stops at 0.95.
    if (s < 0.08f) {
        const float level = std::max(std::min(b + 0.35f, 0.95f), 0.75f);
        return QColor::fromRgbF(level, level, level, 1.0f);
    }
    return QColor::fromHsvF(std::max(h, 0.0f), std::clamp(s, 0.35f, 0.85f), std::clamp(b, 0.65f, 0.95f),
                            1.0f);
}

} // namespace kyrozand::MediaArtworkColor
