#include "Features/Mirror/MirrorCameraPreview.h"

#include "Features/Mirror/MirrorFrameImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace kyrozand {
namespace {

constexpr double kCornerRadius = 16;
constexpr int kSpinnerSpokes = 8;

} // namespace

MirrorCameraPreview::MirrorCameraPreview(MirrorFrames* frames, QWidget* parent) : QWidget(parent), frames_(frames) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(100);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % kSpinnerSpokes;
        update();
    });
    if (frames_ != nullptr) {
        connect(frames_, &MirrorFrames::frameReady, this, &MirrorCameraPreview::frameReady);
        frame_ = frames_->newest();
    }
}

void MirrorCameraPreview::setMirrored(bool mirrored) {
    if (mirrored == mirrored_)
        return;
    mirrored_ = mirrored;
    // The frame on screen turns at once; the rounded corners are symmetric, so flipping
    // the prepared picture is exact.
    if (!frame_.image.isNull()) {
        frame_.image = frame_.image.mirrored(true, false);
        frame_.target.mirrored = !frame_.target.mirrored;
    }
    sendTarget();
    update();
}

void MirrorCameraPreview::setSessionRunning(bool running) {
    if (running == running_)
        return;
    running_ = running;
    updateSpinner();
    update();
}

void MirrorCameraPreview::frameReady() {
    if (frames_ == nullptr)
        return;
    frame_ = frames_->newest();
    update();
}

void MirrorCameraPreview::updateSpinner() {
    // The spinner's timer runs only while it is on screen.
    if (!running_ && isVisible())
        spinnerTimer_->start();
    else
        spinnerTimer_->stop();
}

MirrorFrameTarget MirrorCameraPreview::wantedTarget() const {
    const double scale = devicePixelRatioF();
    return {(QSizeF(size()) * scale).toSize(), kCornerRadius * scale, mirrored_, scale};
}

void MirrorCameraPreview::sendTarget() {
    if (frames_ != nullptr)
        frames_->setTarget(wantedTarget());
}

void MirrorCameraPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sendTarget();
}

void MirrorCameraPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sendTarget();
    updateSpinner();
}

void MirrorCameraPreview::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateSpinner();
}

void MirrorCameraPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath frame;
    frame.addRoundedRect(area, kCornerRadius, kCornerRadius);

    const bool prepared = !frame_.image.isNull() && frame_.target == wantedTarget();
    if (prepared) {
        // The usual case: the strand prepared the picture for exactly this area, cropped,
        // flipped, rounded and bordered, so drawing it is one blend (without
        // antialiasing, which would send it down the raster engine's slow path).
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawImage(QPointF(0, 0), frame_.image);
        painter.setRenderHint(QPainter::Antialiasing);
    } else {
        painter.fillPath(frame, Qt::black);
        if (!frame_.image.isNull()) {
            // Until a frame arrives for a new size, the last one is fitted here.
            painter.save();
            painter.setClipPath(frame);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(area, frame_.image, mirrorFillSourceRect(QSizeF(frame_.image.size()), area.size()));
            painter.restore();
        }
    }

    if (!running_) {
        // A small indeterminate spinner, white at 60 %, in the centre.
        const QPointF centre = area.center();
        for (int i = 0; i < kSpinnerSpokes; ++i) {
            const int age = (spinnerStep_ - i + kSpinnerSpokes) % kSpinnerSpokes;
            QColor spoke(255, 255, 255, int(255 * 0.6 * (1.0 - age / double(kSpinnerSpokes))));
            painter.save();
            painter.translate(centre);
            painter.rotate(i * 360.0 / kSpinnerSpokes);
            painter.setPen(QPen(spoke, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -4), QPointF(0, -7.5));
            painter.restore();
        }
    }

    if (!prepared)
        painter.fillPath(mirrorBorderRing(area, kCornerRadius, 1), mirrorBorderColor());
}

} // namespace kyrozand
