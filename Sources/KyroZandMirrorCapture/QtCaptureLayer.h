#pragma once

// The mirror's capture layer on Qt Multimedia: the device list read on the main thread
// (its watcher of changes lives on the strand), and one QCamera with its capture session on a worker thread that runs
// the session items in order (the strand). The multimedia backend is first loaded on
// the strand, since loading it can take seconds: the main thread makes no object of
// the backend (not even the frame pipe's sink) before `prepare` has reported. Each strand
// item, and each report it sends, is outside work under the layer's gate: a quit never
// waits for it, and once the program ends no item begins.

#include <QHash>
#include <QPointer>
#include <QThread>

#include <memory>

#include "Features/Mirror/MirrorCaptureLayer.h"
#include "MirrorFramePipe.h"

class QCameraDevice;
class QMediaDevices;

namespace kyrozand {

class MirrorSessionObjects;

// The /dev/v4l/by-id name of the device node `node`, which stays the same when the
// camera is plugged in again elsewhere; empty when none points at it.
[[nodiscard]] QString cameraByIdName(const QString& node,
                                     const QString& byIdFolder = QStringLiteral("/dev/v4l/by-id"));
// Denied when camera nodes exist and none of them may be opened for reading and writing.
[[nodiscard]] CameraAuthorization cameraNodeAuthorization(const QString& devFolder = QStringLiteral("/dev"));

class QtCaptureLayer final : public MirrorCaptureLayer {
public:
    QtCaptureLayer();
    ~QtCaptureLayer() override;

    void prepare(std::function<void()> ready) override;
    [[nodiscard]] CameraAuthorization authorizationStatus() override;
    void requestAccess(std::function<void()> completion) override;
    [[nodiscard]] std::vector<CameraDevice> discoverDevices() override;
    void queueConfigure(const CameraDevice& device, std::function<void()> done) override;
    void queueClear(std::function<void()> done) override;
    void queueStart(std::function<void(bool running)> reported) override;
    void queueStop(std::function<void()> reported) override;

    [[nodiscard]] MirrorFrameSource* frameSource() override { return pipe_.get(); }

private:
    QThread strand_;
    std::unique_ptr<MirrorFramePipe> pipe_;
    MirrorSessionObjects* objects_ = nullptr; // lives on the strand
    QHash<QByteArray, QCameraDevice> knownDevices_;
    QObject mainContext_;
};

} // namespace kyrozand
