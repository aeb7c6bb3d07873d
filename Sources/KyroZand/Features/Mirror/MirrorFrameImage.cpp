/*
 * Paints one camera frame into a picture the preview can draw as it is. prepareMirrorFrame takes
 * its crop from mirrorFillSourceRect and its border from mirrorBorderRing and mirrorBorderColor.
 * The functions keep no state, so the result depends on the arguments alone.
 */
#include "Features/Mirror/MirrorFrameImage.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kyrozand {

QRectF mirrorFillSourceRect(QSizeF source, QSizeF target) {
    if (source.isEmpty() || target.isEmpty())
        return QRectF(QPointF(0, 0), source);
    // The larger ratio makes the image cover both sides. A 1920x1080 source in a 300x300 target
    // gives max(0.156, 0.278), so the crop is 1080x1080 and starts at x = 420.
    const double scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF crop(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((source.width() - crop.width()) / 2, (source.height() - crop.height()) / 2), crop);
}

QPainterPath mirrorBorderRing(const QRectF& area, double cornerRadius, double width) {
    QPainterPath ring;
    // Points inside both outlines count twice and stay unfilled, which leaves just the band
    // between them.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRoundedRect(area, cornerRadius, cornerRadius);
    ring.addRoundedRect(area.adjusted(width, width, -width, -width), cornerRadius - width, cornerRadius - width);
    return ring;
}

QColor mirrorBorderColor() {
    return QColor(255, 255, 255, int(255 * 0.08));
}

QImage prepareMirrorFrame(const QImage& source, const MirrorFrameTarget& target, QImage reuse) {
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return {};
    const QSize size = target.size.isEmpty() ? source.size() : target.size;
    // isDetached is false while another QImage shares the pixels; painting on those would force a
    // copy first, so a new image is made instead.
    QImage prepared = reuse.size() == size && reuse.format() == QImage::Format_ARGB32_Premultiplied && reuse.isDetached()
                          ? std::move(reuse)
                          : QImage(size, QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined pixels and a reused one still shows its old picture.
    prepared.fill(Qt::transparent);
    QPainter painter(&prepared);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    if (target.cornerRadius > 0) {
        QPainterPath frame;
        frame.addRoundedRect(area, target.cornerRadius, target.cornerRadius);
        painter.setClipPath(frame);
    }
    painter.fillRect(area, Qt::black);
    if (target.mirrored) {
        // Together these map x to width - x: at width 300, 0 lands on 300 and 300 on 0.
        painter.translate(area.width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(area, source, mirrorFillSourceRect(QSizeF(source.size()), area.size()));
    if (target.cornerRadius > 0) {
        // The frame's border, one point wide inside the edge, is part of the picture, so
        // the main thread does not draw it on every frame.
        painter.resetTransform();
        painter.setClipping(false);
        painter.fillPath(mirrorBorderRing(area, target.cornerRadius, target.devicePixelRatio), mirrorBorderColor());
    }
    painter.end();
    prepared.setDevicePixelRatio(target.devicePixelRatio);
    return prepared;
}

} // namespace kyrozand
