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

class QPainterPath;
class QThread;
class QVideoSink;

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

class MirrorFramePipe final : public QObject {
    Q_OBJECT
public:
    // With no strand, frames are converted on the thread that owns the pipe.
    explicit MirrorFramePipe(QThread* strand = nullptr, QObject* parent = nullptr);
    ~MirrorFramePipe() override;

    // Where the camera's frames go; owned by the pipe, lives on the strand.
    [[nodiscard]] QVideoSink* videoSink() const { return sink_; }

    // Later frames are prepared for this target.
    void setTarget(const MirrorFrameTarget& target);
    struct Frame {
        QImage image;
        MirrorFrameTarget target;
    };
    // The newest prepared picture and what it was prepared for; a null image before the
    // first one.
    [[nodiscard]] Frame newest();

Q_SIGNALS:
    // A new prepared picture waits (main thread).
    void frameReady();

private:
    void frameArrived(const QVideoFrame& frame);
    void convertPending();

    QVideoSink* sink_ = nullptr;
    QObject* strandContext_ = nullptr;
    QMutex mutex_;
    MirrorFrameTarget target_;
    QVideoFrame pendingFrame_;
    bool conversionQueued_ = false;
    Frame newest_;
    QImage spare_; // touched only on the strand
    bool readyPosted_ = false;
};

} // namespace kyrozand
