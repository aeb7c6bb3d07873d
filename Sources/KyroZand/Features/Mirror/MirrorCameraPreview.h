#pragma once

// The live picture of the mirror: the newest camera frame filling the area (cropped
// where the aspect ratios differ) on black, flipped horizontally while mirrored, inside
// the mirror's rounded frame. Until the session reports running, a small spinner turns
// in its centre.

#include <QImage>

#include "Features/Mirror/MirrorFrames.h"
#include <QPointer>
#include <QWidget>

class QTimer;

namespace kyrozand {

class MirrorCameraPreview final : public QWidget {
    Q_OBJECT
public:
    explicit MirrorCameraPreview(MirrorFrames* frames, QWidget* parent = nullptr);

    void setMirrored(bool mirrored);
    [[nodiscard]] bool isMirrored() const { return mirrored_; }
    void setSessionRunning(bool running);
    [[nodiscard]] bool showsSpinner() const { return !running_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void frameReady();
    void updateSpinner();
    void sendTarget();
    [[nodiscard]] MirrorFrameTarget wantedTarget() const;

    QPointer<MirrorFrames> frames_;
    MirrorFrameSource::Frame frame_;
    bool mirrored_ = true;
    bool running_ = false;
    QTimer* spinnerTimer_ = nullptr;
    int spinnerStep_ = 0;
};

} // namespace kyrozand
