/*
 * Draws each bar's capsule once and hands out the stored picture with the whole device pixel to
 * copy it to. place() rounds position and height to eighths of a pixel, splits them into a cache
 * key and a pixel offset, and paints only when the key is new.
 */
#include "Features/Media/MediaCapsulePictures.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kyrozand {

MediaCapsulePictures::Placed MediaCapsulePictures::place(const QRectF& bar, double ratio, const QColor& tint) {
    const QRgb rgba = tint.rgba();
    if (ratio != ratio_ || rgba != tint_) {
        pictures_.clear();
        ratio_ = ratio;
        tint_ = rgba;
    }
    const auto eighths = [ratio](double logical) { return static_cast<long>(std::lround(logical * ratio * 8)); };
    const long x = eighths(bar.x());
    const long y = eighths(bar.y());
    const long height = std::clamp(eighths(bar.height()), 1L, 8191L);
    // Height takes bits 0 to 12, hence the clamp to 8191; the y fraction takes bits 13 to 15 and
    // the x fraction bits 16 to 18. An x of 10.3 at ratio 1 gives 82 eighths: fraction 2, pixel
    // 10. The width is not in the key, so one set serves one bar width.
    const auto key = static_cast<std::uint32_t>(((x & 7) << 16) | ((y & 7) << 13) | height);
    auto found = pictures_.find(key);
    if (found == pictures_.end()) {
        const QRectF shape((x & 7) / 8.0, (y & 7) / 8.0, bar.width() * ratio, height / 8.0);
        QImage picture(static_cast<int>(std::ceil(shape.right())), static_cast<int>(std::ceil(shape.bottom())),
                       QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter draw(&picture);
        draw.setRenderHint(QPainter::Antialiasing);
        draw.setPen(Qt::NoPen);
        draw.setBrush(tint);
        draw.drawRoundedRect(shape, shape.width() / 2, shape.width() / 2);
        draw.end();
        picture.setDevicePixelRatio(ratio);
        found = pictures_.emplace(key, std::move(picture)).first;
    }
    // The pointer survives later insertions, but not the clear() that a new tint or ratio brings.
    return {&found->second, QPoint(static_cast<int>(x >> 3), static_cast<int>(y >> 3))};
}

} // namespace kyrozand
