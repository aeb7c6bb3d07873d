#pragma once

// The mirror's picture as the preview draws it: cropped to the preview's aspect, scaled
// to its device pixels, flipped when mirrored, with rounded corners and its border.
// Shared by the capture module, which prepares each frame, and the preview, which fits
// a frame itself only until one arrives for its current size.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>

class QPainterPath;

namespace kyrozand {

// How a frame is prepared for the preview: its size in device pixels, the radius of
// its rounded corners in device pixels, whether it is flipped horizontally, and the
// preview's device pixel ratio (kept on the image, so it draws one to one).
struct MirrorFrameTarget {
    QSize size;
    double cornerRadius = 0;
    bool mirrored = false;
    double devicePixelRatio = 1;
    friend bool operator==(const MirrorFrameTarget&, const MirrorFrameTarget&) = default;
};

// Crops `source` to the aspect of the target around its centre, scales it to the target
// size (aspect fill), flips it when mirrored, and leaves the corners outside the rounded
// frame transparent, so the main thread only has to draw it. An empty size keeps the
// source's. A source without pixels gives a null image. `reuse` is painted over when
// nobody else holds it and it has the right size.
[[nodiscard]] QImage prepareMirrorFrame(const QImage& source, const MirrorFrameTarget& target, QImage reuse = {});
// The mirror frame's border: a ring `width` wide inside the rounded `area`, and its colour.
[[nodiscard]] QPainterPath mirrorBorderRing(const QRectF& area, double cornerRadius, double width);
[[nodiscard]] QColor mirrorBorderColor();
// The part of an image of `source` size that fills `target` (aspect fill, centred).
[[nodiscard]] QRectF mirrorFillSourceRect(QSizeF source, QSizeF target);

} // namespace kyrozand
