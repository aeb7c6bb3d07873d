#pragma once

// The live picture as the previews follow it: a signal for each new prepared frame, so
// every preview on screen (one per panel) repaints from the one source.

#include <QObject>

#include "Features/Mirror/MirrorCaptureLayer.h"

namespace kyrozand {

class MirrorFrames final : public QObject {
    Q_OBJECT
public:
    // `source` must outlive this object; none gives a preview that stays black.
    explicit MirrorFrames(MirrorFrameSource* source, QObject* parent = nullptr);
    ~MirrorFrames() override;

    void setTarget(const MirrorFrameTarget& target);
    [[nodiscard]] MirrorFrameSource::Frame newest();

Q_SIGNALS:
    void frameReady();

private:
    MirrorFrameSource* source_;
};

} // namespace kyrozand
