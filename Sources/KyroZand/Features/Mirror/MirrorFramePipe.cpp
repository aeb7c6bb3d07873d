/*
 * Takes frames from a video sink, prepares the latest one on the strand and hands the picture to
 * the preview. frameArrived stores the frame and queues a conversion, convertPending paints it and
 * posts frameReady, and newest gives out the result and lets the next signal be posted. The
 * waiting frame, the target, the newest picture and both flags cross threads, so these methods
 * touch them under mutex_, while the painting itself runs unlocked.
 */
#include "Features/Mirror/MirrorFramePipe.h"

#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QVideoSink>

#include <cmath>

namespace kyrozand {

QRectF mirrorFillSourceRect(QSizeF source, QSizeF target) {
    if (source.isEmpty() || target.isEmpty())
        return QRectF(QPointF(0, 0), source);
    // The side that needs more enlargement sets the scale. For 640x480 into 320x180 that is 0.5
    // from the width, so the crop is 640x360 and starts at y = 60.
    const double scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF crop(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((source.width() - crop.width()) / 2, (source.height() - crop.height()) / 2), crop);
}

QPainterPath mirrorBorderRing(const QRectF& area, double cornerRadius, double width) {
    QPainterPath ring;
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
    // A default, null image fails the size test, so the first frames get a fresh allocation.
    QImage prepared = reuse.size() == size && reuse.format() == QImage::Format_ARGB32_Premultiplied && reuse.isDetached()
                          ? std::move(reuse)
                          : QImage(size, QImage::Format_ARGB32_Premultiplied);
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

MirrorFramePipe::MirrorFramePipe(QThread* strand, QObject* parent) : QObject(parent) {
    // Neither object gets a parent, because Qt refuses to move a child to another thread; the
    // destructor therefore has to free both.
    sink_ = new QVideoSink;
    strandContext_ = new QObject;
    if (strand != nullptr) {
        sink_->moveToThread(strand);
        strandContext_->moveToThread(strand);
    }
    // Direct: only the newest frame is kept, whichever thread delivers it.
    connect(sink_, &QVideoSink::videoFrameChanged, sink_, [this](const QVideoFrame& frame) { frameArrived(frame); },
            Qt::DirectConnection);
}

// The owner stops the strand before dropping the pipe, so no conversion can still be
// running on it.
MirrorFramePipe::~MirrorFramePipe() {
    // The connected lambda holds a bare this, so it must be cut off before the pipe's members go
    // away.
    QObject::disconnect(sink_, nullptr, sink_, nullptr);
    QThread* strand = sink_->thread();
    // Direct deletion is for objects of this thread or of one that no longer runs; a running
    // strand has to delete its own objects from its event loop.
    if (strand == QThread::currentThread() || strand == nullptr || !strand->isRunning()) {
        delete sink_;
        delete strandContext_;
    } else {
        sink_->deleteLater();
        strandContext_->deleteLater();
    }
}

void MirrorFramePipe::frameArrived(const QVideoFrame& frame) {
    QMutexLocker lock(&mutex_);
    pendingFrame_ = frame;
    // A conversion already queued will pick up the frame just stored. If three frames come before
    // it runs, the third is converted and the first two are dropped.
    if (conversionQueued_)
        return;
    conversionQueued_ = true;
    QMetaObject::invokeMethod(strandContext_, [this] { convertPending(); }, Qt::QueuedConnection);
}

void MirrorFramePipe::convertPending() {
    QVideoFrame frame;
    MirrorFrameTarget target;
    {
        QMutexLocker lock(&mutex_);
        frame = std::exchange(pendingFrame_, QVideoFrame());
        // Cleared under the same lock that takes the frame, so one arriving during the painting
        // queues a new conversion and is not left waiting.
        conversionQueued_ = false;
        target = target_;
    }
    if (!frame.isValid() || frame.size().isEmpty())
        return;
    // The picture before the newest is painted over again once the main thread has let
    // go of it: no allocation per frame, and no 3 MB release on the main thread.
    QImage prepared = prepareMirrorFrame(frame.toImage(), target, std::exchange(spare_, QImage()));
    if (prepared.isNull())
        return;
    QMutexLocker lock(&mutex_);
    // The replaced picture becomes the next one to paint over. If the preview still shares its
    // pixels then, prepareMirrorFrame sees that and allocates.
    spare_ = std::exchange(newest_.image, std::move(prepared));
    // Kept beside the picture, so the preview can tell whether it fits the current size.
    newest_.target = target;
    // One signal at a time is outstanding; later pictures just replace newest_ until newest() is
    // called. A receiver that never calls it gets no further signal.
    if (readyPosted_)
        return;
    readyPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { Q_EMIT frameReady(); }, Qt::QueuedConnection);
}

void MirrorFramePipe::setTarget(const MirrorFrameTarget& target) {
    QMutexLocker lock(&mutex_);
    target_ = target;
}

MirrorFramePipe::Frame MirrorFramePipe::newest() {
    QMutexLocker lock(&mutex_);
    // Reset together with the read: a picture stored after this posts its own signal.
    readyPosted_ = false;
    return newest_;
}

} // namespace kyrozand
