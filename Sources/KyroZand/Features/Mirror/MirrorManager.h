#pragma once

// The camera mirror's one model: camera access, the cameras, the chosen camera and the
// flip, and the single capture session, which runs only while a mirror is on screen.
// Everything here lives on the main thread; the session's own work runs on the capture
// layer's strand and reports back here.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Features/Mirror/MirrorCaptureLayer.h"

namespace kyrozand {

class MainScheduler;
class MirrorFrames;
class ScheduledWork;
class UserDefaults;

enum class MirrorAuthStatus { notDetermined, denied, restricted, authorized };

[[nodiscard]] MirrorAuthStatus mirrorAuthStatus(CameraAuthorization platform);

class MirrorManager final : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A runtime error sooner than this after the last rebuild waits out the rest, so a
    // camera that keeps failing cannot restart the session in a tight loop.
    static constexpr std::chrono::seconds kRebuildSpacing{5};

    // Made on first use (the mirror tool or the settings pane), never at start; it loads
    // the capture module then.
    [[nodiscard]] static MirrorManager& shared();
    // The Qt Multimedia capture layer from the module at `path`; a layer with no camera
    // when the module cannot be loaded.
    [[nodiscard]] static std::unique_ptr<MirrorCaptureLayer> loadCaptureLayer(const QString& path);
    [[nodiscard]] static QString installedCaptureModule();
    // Whether `shared()` was ever made; quitting leaves an unused mirror alone.
    [[nodiscard]] static MirrorManager* sharedIfMade();

    MirrorManager(std::unique_ptr<MirrorCaptureLayer> layer, UserDefaults& defaults, MainScheduler& scheduler,
                  Clock clock, QObject* parent = nullptr);
    ~MirrorManager() override;

    // Whether the camera stack has been readied. Until then access, cameras and the
    // session are not known: a mirror shows its preview area, waiting.
    [[nodiscard]] bool isReady() const { return ready_; }
    [[nodiscard]] MirrorAuthStatus authStatus() const { return authStatus_; }
    [[nodiscard]] const std::vector<CameraDevice>& devices() const { return devices_; }
    [[nodiscard]] bool isSessionRunning() const { return isSessionRunning_; }
    [[nodiscard]] qint64 configurationVersion() const { return configurationVersion_; }

    [[nodiscard]] QString selectedCameraID() const;
    void setSelectedCameraID(const QString& id);
    [[nodiscard]] bool isMirrored() const;
    void setMirrored(bool mirrored);

    // The camera to show: the chosen one when it is connected, else the first.
    [[nodiscard]] std::optional<CameraDevice> activeDevice() const;

    void refreshAuthStatus();
    void requestAccess();
    void refreshDevices();
    void startSession();
    void stopSession();

    [[nodiscard]] int visibleViewCount() const { return visibleViewCount_; }
    void setVisibleViewCount(int count);

    // The frames of the live picture, for the previews.
    [[nodiscard]] MirrorFrames* frames() const { return frames_; }

    [[nodiscard]] const std::optional<QString>& configuredDeviceID() const { return configuredDeviceID_; }

Q_SIGNALS:
    // A published value or one of the two settings changed.
    void changed();

private:
    void becomeReady();
    void reconfigureForActiveDevice();
    void handleDeviceTopologyChange();
    void handleRuntimeError(const QString& error);
    void rebuildAfterError();
    void setSessionRunning(bool running);
    void bumpConfigurationVersion();

    std::unique_ptr<MirrorCaptureLayer> layer_;
    UserDefaults& defaults_;
    MainScheduler& scheduler_;
    Clock clock_;
    MirrorFrames* frames_ = nullptr;

    bool ready_ = false;
    MirrorAuthStatus authStatus_ = MirrorAuthStatus::notDetermined;
    std::vector<CameraDevice> devices_;
    bool isSessionRunning_ = false;
    qint64 configurationVersion_ = 0;
    int visibleViewCount_ = 0;
    std::optional<QString> configuredDeviceID_;

    std::optional<std::chrono::steady_clock::time_point> lastRebuild_;
    std::unique_ptr<ScheduledWork> pendingRebuild_;
    // Posted results check this, so none lands on a destroyed manager.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kyrozand
