#include "MirrorFramePipe.h"

#include <QMutexLocker>
#include <QThread>
#include <QVideoSink>

namespace kyrozand {

MirrorFramePipe::MirrorFramePipe(QThread* strand) : strand_(strand) {
    strandContext_ = new QObject;
    if (strand != nullptr)
        strandContext_->moveToThread(strand);
}

void MirrorFramePipe::makeSink() {
    if (sink_ != nullptr)
        return;
    auto* sink = new QVideoSink;
    if (strand_ != nullptr)
        sink->moveToThread(strand_);
    // Direct: only the newest frame is kept, whichever thread delivers it.
    QObject::connect(
        sink, &QVideoSink::videoFrameChanged, sink, [this](const QVideoFrame& frame) { frameArrived(frame); },
        Qt::DirectConnection);
    sink_ = sink;
}

// The owner stops the strand before dropping the pipe, so no conversion can still be
// running on it.
MirrorFramePipe::~MirrorFramePipe() {
    if (sink_ != nullptr)
        QObject::disconnect(sink_, nullptr, sink_, nullptr);
    QThread* strand = strandContext_->thread();
    if (strand == QThread::currentThread() || strand == nullptr || !strand->isRunning()) {
        delete sink_;
        delete strandContext_;
    } else {
        if (sink_ != nullptr)
            sink_->deleteLater();
        strandContext_->deleteLater();
    }
}

void MirrorFramePipe::frameArrived(const QVideoFrame& frame) {
    QMutexLocker lock(&mutex_);
    pendingFrame_ = frame;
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
    spare_ = std::exchange(newest_.image, std::move(prepared));
    newest_.target = target;
    if (readyPosted_)
        return;
    readyPosted_ = true;
    QMetaObject::invokeMethod(
        &mainContext_,
        [this] {
            if (frameReady)
                frameReady();
        },
        Qt::QueuedConnection);
}

void MirrorFramePipe::setTarget(const MirrorFrameTarget& target) {
    QMutexLocker lock(&mutex_);
    target_ = target;
}

MirrorFrameSource::Frame MirrorFramePipe::newest() {
    QMutexLocker lock(&mutex_);
    readyPosted_ = false;
    return newest_;
}

} // namespace kyrozand
