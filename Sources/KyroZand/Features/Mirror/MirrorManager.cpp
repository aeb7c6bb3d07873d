/*
 * Keeps the state of the camera mirror and decides when the capture layer is configured, started,
 * stopped or rebuilt. Nothing happens until the layer's prepare callback sets the ready flag; from
 * then on access status leads to the device list, the list and the saved choice give the active
 * camera, and that camera is queued for configuration before a start is queued. Results come back
 * through callbacks that first check the manager still exists, then update the state and emit the
 * change signal. The number of visible views, kept by the views themselves, decides whether a
 * finished preparation, a device change or an error may start the session again.
 */
#include "Features/Mirror/MirrorManager.h"

#include "Features/Mirror/MirrorFrames.h"
#include "Support/AppPaths.h"
#include "Support/MainScheduler.h"
#include "Support/QuitRequest.h"
#include "Support/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QLibrary>

namespace kyrozand {
namespace {

const QString kSelectedCameraKey = QStringLiteral("mirror.selectedCameraID");
const QString kMirroredKey = QStringLiteral("mirror.isMirrored");

// Set by the first shared() call and cleared by the destructor of that same manager, so
// sharedIfMade() can look without creating one.
MirrorManager* madeShared = nullptr;

} // namespace

// An unknown platform answer is treated as denied, so no value outside authorized lets devices be
// listed or a session start.
MirrorAuthStatus mirrorAuthStatus(CameraAuthorization platform) {
    switch (platform) {
    case CameraAuthorization::notDetermined:
        return MirrorAuthStatus::notDetermined;
    case CameraAuthorization::restricted:
        return MirrorAuthStatus::restricted;
    case CameraAuthorization::authorized:
        return MirrorAuthStatus::authorized;
    case CameraAuthorization::denied:
    case CameraAuthorization::unknown:
        break;
    }
    return MirrorAuthStatus::denied;
}

// Without the capture module there is no camera to show: the mirror says so.
class NoCaptureLayer final : public MirrorCaptureLayer {
public:
    // Authorized together with an empty device list leads the view to its "No camera found" notice
    // instead of a permission prompt. The callbacks run inside the call itself, and a start
    // reports false.
    CameraAuthorization authorizationStatus() override { return CameraAuthorization::authorized; }
    void requestAccess(std::function<void()> completion) override { completion(); }
    std::vector<CameraDevice> discoverDevices() override { return {}; }
    void queueConfigure(const CameraDevice&, std::function<void()> done) override { done(); }
    void queueClear(std::function<void()> done) override { done(); }
    void queueStart(std::function<void(bool)> reported) override { reported(false); }
    void queueStop(std::function<void()>) override {}
};

QString MirrorManager::installedCaptureModule() {
    return AppPaths::moduleFile(QStringLiteral("libkyrozand_mirror_capture.so"));
}

std::unique_ptr<MirrorCaptureLayer> MirrorManager::loadCaptureLayer(const QString& path) {
    // Kept loaded for the rest of the run, like the layer it makes.
    QLibrary library(path);
    // A QLibrary going out of scope does not unload its module, so the code behind the layer stays
    // mapped after this function returns. The entry point hands over a raw pointer, which the
    // unique_ptr below takes into ownership.
    const auto create = reinterpret_cast<CreateMirrorCaptureLayer>(library.resolve(mirrorCaptureLayerEntry));
    if (create == nullptr) {
        qWarning().noquote() << QStringLiteral("KyroZand Mirror: the capture module could not be loaded: %1")
                                    .arg(library.errorString());
        return std::make_unique<NoCaptureLayer>();
    }
    return std::unique_ptr<MirrorCaptureLayer>(create());
}

MirrorManager& MirrorManager::shared() {
    if (madeShared == nullptr)
        madeShared =
            new MirrorManager(loadCaptureLayer(installedCaptureModule()), UserDefaults::shared(),
                              MainScheduler::system(), [] { return std::chrono::steady_clock::now(); });
    return *madeShared;
}

MirrorManager* MirrorManager::sharedIfMade() {
    return madeShared;
}

MirrorManager::MirrorManager(std::unique_ptr<MirrorCaptureLayer> layer, UserDefaults& defaults,
                             MainScheduler& scheduler, Clock clock, QObject* parent)
    : QObject(parent), layer_(std::move(layer)), defaults_(defaults), scheduler_(scheduler),
      clock_(std::move(clock)) {
    frames_ = new MirrorFrames(layer_->frameSource(), this);
    // The callbacks hold a weak pointer, and the test is whether it still locks, not the value of
    // the bool. Since alive_ is declared last it is destroyed first, so a callback that arrives
    // while the layer itself is being destroyed already finds it expired.
    layer_->topologyChanged = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            handleDeviceTopologyChange();
    };
    layer_->runtimeError = [this, alive = std::weak_ptr<bool>(alive_)](const QString& error) {
        if (alive.lock())
            handleRuntimeError(error);
    };
    // The strand works inside the media framework, whose first start can take seconds:
    // a quit never waits for it, nor tears the framework down under it.
    layer_->outsideWork = {&QuitRequest::enterOutsideWork, &QuitRequest::leaveOutsideWork};
    // The first mirror is made while the panel shows it: readying the camera stack must
    // not keep that frame, or any other, from being drawn.
    layer_->prepare([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            becomeReady();
    });
}

void MirrorManager::becomeReady() {
    // The flag has to be set first: refreshAuthStatus(), refreshDevices() and startSession() all
    // return early without it. The status comes before the devices because the list is read only
    // when access is authorized.
    ready_ = true;
    refreshAuthStatus();
    if (authStatus_ == MirrorAuthStatus::authorized)
        refreshDevices();
    // A mirror that came on screen meanwhile counted itself in and waits for its session.
    if (visibleViewCount_ >= 1)
        startSession();
    Q_EMIT changed();
}

MirrorManager::~MirrorManager() {
    *alive_ = false;
    layer_->topologyChanged = nullptr;
    layer_->runtimeError = nullptr;
    // The frame pipe belongs to the layer, and the members go before the QObject's
    // children: the previews' source must let go of the pipe while it still exists.
    delete frames_;
    frames_ = nullptr;
    if (madeShared == this)
        madeShared = nullptr;
}

QString MirrorManager::selectedCameraID() const {
    return defaults_.text(kSelectedCameraKey).value_or(QString());
}

// Listeners are told on each call, but the camera is reconfigured only when the stored id really
// differs. The session is not started here; a running one gets the new camera through the queued
// configuration.
void MirrorManager::setSelectedCameraID(const QString& id) {
    const QString before = selectedCameraID();
    defaults_.setText(kSelectedCameraKey, id);
    Q_EMIT changed();
    if (selectedCameraID() != before)
        reconfigureForActiveDevice();
}

bool MirrorManager::isMirrored() const {
    return defaults_.boolean(kMirroredKey).value_or(true);
}

void MirrorManager::setMirrored(bool mirrored) {
    defaults_.setBoolean(kMirroredKey, mirrored);
    Q_EMIT changed();
}

std::optional<CameraDevice> MirrorManager::activeDevice() const {
    if (devices_.empty())
        return std::nullopt;
    const QString selected = selectedCameraID();
    // An empty id means no choice was made. A chosen camera that is unplugged falls through to the
    // first one without touching the saved id, so with A and B connected and C saved, A is shown
    // until C is back.
    if (!selected.isEmpty())
        for (const CameraDevice& device : devices_)
            if (device.uniqueID == selected)
                return device;
    return devices_.front();
}

void MirrorManager::refreshAuthStatus() {
    if (!ready_)
        return;
    const MirrorAuthStatus status = mirrorAuthStatus(layer_->authorizationStatus());
    if (status == authStatus_)
        return;
    authStatus_ = status;
    Q_EMIT changed();
}

void MirrorManager::requestAccess() {
    if (!ready_)
        return;
    // Access can be asked for only while it is undecided; after that the stored status is just
    // brought up to date.
    if (layer_->authorizationStatus() != CameraAuthorization::notDetermined) {
        refreshAuthStatus();
        return;
    }
    layer_->requestAccess([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock())
            return;
        // The status must be refreshed before the devices, or the old status would still give an
        // empty list. The view count is read when the answer arrives, since the mirror may have
        // been hidden while the user decided.
        refreshAuthStatus();
        refreshDevices();
        if (visibleViewCount_ >= 1)
            startSession();
    });
}

void MirrorManager::refreshDevices() {
    if (!ready_)
        return;
    // Without authorization the list stays empty, so losing access also drops the cameras found
    // earlier. An unchanged list emits nothing, which keeps repeated calls from causing needless
    // refreshes.
    std::vector<CameraDevice> found;
    if (authStatus_ == MirrorAuthStatus::authorized)
        found = layer_->discoverDevices();
    if (found == devices_)
        return;
    devices_ = std::move(found);
    Q_EMIT changed();
}

// Brings the layer in line with the active camera by comparing it with the id queued last. A
// different camera queues a configuration, no camera queues one clearing, and a match does
// nothing. Callers that want a fresh configuration for the same camera reset configuredDeviceID_
// first.
void MirrorManager::reconfigureForActiveDevice() {
    if (authStatus_ != MirrorAuthStatus::authorized)
        return;
    const std::optional<CameraDevice> device = activeDevice();
    const auto alive = std::weak_ptr<bool>(alive_);
    if (device) {
        if (configuredDeviceID_ == device->uniqueID)
            return;
        // Bookkeeping is done when the item is queued, so a second request for the same
        // camera while the first still waits queues nothing.
        configuredDeviceID_ = device->uniqueID;
        layer_->queueConfigure(*device, [this, alive] {
            if (alive.lock())
                bumpConfigurationVersion();
        });
    } else {
        if (!configuredDeviceID_)
            return;
        configuredDeviceID_.reset();
        layer_->queueClear([this, alive] {
            if (!alive.lock())
                return;
            setSessionRunning(false);
            bumpConfigurationVersion();
        });
    }
}

// Can be called repeatedly: an already configured camera is not queued again, though each call
// with a camera queues a start. The configuration is queued ahead of the start, and whether the
// session runs is taken from the layer's report, not assumed.
void MirrorManager::startSession() {
    if (!ready_ || authStatus_ != MirrorAuthStatus::authorized)
        return;
    refreshDevices();
    reconfigureForActiveDevice();
    if (!activeDevice())
        return;
    layer_->queueStart([this, alive = std::weak_ptr<bool>(alive_)](bool running) {
        if (alive.lock())
            setSessionRunning(running);
    });
}

// The configured id is kept, so the next start with the same camera goes straight to queueStart
// without configuring again.
void MirrorManager::stopSession() {
    layer_->queueStop([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            setSessionRunning(false);
    });
}

// Stores the count and nothing more; the callers start and stop the session. Negative values
// become zero.
void MirrorManager::setVisibleViewCount(int count) {
    visibleViewCount_ = std::max(count, 0);
}

// With no mirror visible and no session running, only the device list is updated. Otherwise the
// camera is configured again, and the later startSession() finds its id already recorded and does
// not queue it twice.
void MirrorManager::handleDeviceTopologyChange() {
    refreshDevices();
    if (visibleViewCount_ == 0 && !isSessionRunning_)
        return;
    // A fresh configuration even for the same camera; but with the last camera gone the
    // configured one must stay known, or the session would never be cleared and stopped.
    if (activeDevice())
        configuredDeviceID_.reset();
    reconfigureForActiveDevice();
    if (visibleViewCount_ >= 1)
        startSession();
}

void MirrorManager::handleRuntimeError(const QString& error) {
    qWarning().noquote() << QStringLiteral("KyroZand Mirror: capture session runtime error: %1")
                                .arg(error.isEmpty() ? QStringLiteral("unknown") : error);
    // One waiting rebuild answers all errors that arrive before it runs.
    if (pendingRebuild_)
        return;
    const auto now = clock_();
    // An error 1.2 seconds after the last rebuild waits the remaining 3.8 seconds, 3800 ms; one
    // after 5 seconds or more goes on without delay. Rounding up keeps the wait from ending a
    // fraction of a millisecond before the spacing is over.
    if (lastRebuild_ && now - *lastRebuild_ < kRebuildSpacing) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(kRebuildSpacing - (now - *lastRebuild_));
        pendingRebuild_ = scheduler_.after(wait, [this] {
            // Moving the work into a local empties pendingRebuild_, so a new error can schedule
            // again, and keeps the work object alive until this callback has finished.
            auto self = std::move(pendingRebuild_);
            rebuildAfterError();
        });
        return;
    }
    // Even without a wait the rebuild goes through the scheduler, so it is recorded as pending and
    // further errors join it.
    pendingRebuild_ = scheduler_.after(std::chrono::milliseconds(0), [this] {
        auto self = std::move(pendingRebuild_);
        rebuildAfterError();
    });
}

// When no mirror is visible the rebuild is dropped and its time is not recorded. Otherwise
// resetting the configured id forces a new configuration, even for the same camera, before the
// start.
void MirrorManager::rebuildAfterError() {
    if (visibleViewCount_ < 1)
        return;
    lastRebuild_ = clock_();
    configuredDeviceID_.reset();
    refreshDevices();
    reconfigureForActiveDevice();
    startSession();
}

void MirrorManager::setSessionRunning(bool running) {
    if (running == isSessionRunning_)
        return;
    isSessionRunning_ = running;
    Q_EMIT changed();
}

// Counts finished configurations and clearings, not queued ones.
void MirrorManager::bumpConfigurationVersion() {
    ++configurationVersion_;
    Q_EMIT changed();
}

} // namespace kyrozand
