#pragma once

// Pictures of one bar's capsule, in device pixels, by height and by where the capsule
// starts within a pixel (both in eighths of a pixel: a step too small to see). Filling
// four rounded shapes with smoothed edges was most of the bars' own painting, 20 times a
// second; copying a picture of a few pixels costs next to nothing. They stay while the
// tint and the pixel ratio do: about a hundred, of a few pixels each, at most. Each
// painter of bars keeps its own; one set is never used from two threads.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRectF>

#include <cstdint>
#include <unordered_map>

namespace kyrozand {

class MediaCapsulePictures {
public:
    struct Placed {
        const QImage* picture; // ARGB32 premultiplied, carrying `ratio` as its pixel ratio
        QPoint pixel;          // where its top left corner goes, in device pixels
    };
    // The picture of the capsule that fills `bar` (in logical pixels) in `tint`.
    [[nodiscard]] Placed place(const QRectF& bar, double ratio, const QColor& tint);

private:
    std::unordered_map<std::uint32_t, QImage> pictures_;
    double ratio_ = 0;
    QRgb tint_ = 0;
};

} // namespace kyrozand
