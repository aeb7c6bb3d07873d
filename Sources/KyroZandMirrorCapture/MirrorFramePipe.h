#pragma once

// Carries the live picture from the capture session to the preview. Frames arrive at
// the sink on whatever thread the camera stack uses; only the newest waits, so a slow
// conversion drops frames instead of queueing them. Conversion and scaling to the
// preview's size run on the strand; the main thread only draws a prepared image.

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QVideoFrame>

#include "Features/Mirror/MirrorCaptureLayer.h"

class QThread;
class QVideoSink;

namespace kyrozand {

class MirrorFramePipe final : public MirrorFrameSource {
public:
    // With no strand, frames are converted on the thread that makes the pipe, which is
    // the thread `frameReady` is called on.
    explicit MirrorFramePipe(QThread* strand = nullptr);
    ~MirrorFramePipe() override;

    // Makes the sink, which then lives on the strand. Making a sink is the media
    // backend's first use in the process, and that starts GStreamer, which may build
    // its plugin registry for seconds: the capture layer calls this on the strand.
    void makeSink();
    // Where the camera's frames go; owned by the pipe, lives on the strand. Null until
    // `makeSink`.
    [[nodiscard]] QVideoSink* videoSink() const { return sink_; }

    void setTarget(const MirrorFrameTarget& target) override;
    [[nodiscard]] Frame newest() override;

private:
    void frameArrived(const QVideoFrame& frame);
    void convertPending();

    QVideoSink* sink_ = nullptr;
    QThread* strand_ = nullptr;
    QObject* strandContext_ = nullptr;
    QMutex mutex_;
    MirrorFrameTarget target_;
    QVideoFrame pendingFrame_;
    bool conversionQueued_ = false;
    Frame newest_;
    QImage spare_; // touched only on the strand
    bool readyPosted_ = false;
    QObject mainContext_; // lives where the pipe was made
};

} // namespace kyrozand
