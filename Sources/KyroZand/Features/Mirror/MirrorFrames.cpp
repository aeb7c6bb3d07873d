/*
 * Turns the frame source's single callback into a Qt signal and forwards the target and the newest
 * frame. A null source yields empty frames. The destructor clears the callback, which captures
 * this object.
 */
#include "Features/Mirror/MirrorFrames.h"

namespace kyrozand {

MirrorFrames::MirrorFrames(MirrorFrameSource* source, QObject* parent) : QObject(parent), source_(source) {
    if (source_ != nullptr)
        source_->frameReady = [this] { Q_EMIT frameReady(); };
}

MirrorFrames::~MirrorFrames() {
    if (source_ != nullptr)
        source_->frameReady = nullptr;
}

void MirrorFrames::setTarget(const MirrorFrameTarget& target) {
    if (source_ != nullptr)
        source_->setTarget(target);
}

MirrorFrameSource::Frame MirrorFrames::newest() {
    return source_ != nullptr ? source_->newest() : MirrorFrameSource::Frame{};
}

} // namespace kyrozand
