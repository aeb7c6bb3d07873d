#include "QtCaptureLayer.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoSink>

#include <unistd.h>

namespace kyrozand {

namespace {

// One piece of the strand's outside work: entered, or left undone once the program ends.
class GateScope {
public:
    explicit GateScope(const OutsideWorkGate& gate)
        : gate_(gate), entered_(gate.enter == nullptr || gate.enter()) {}
    ~GateScope() {
        if (entered_ && gate_.enter != nullptr && gate_.leave != nullptr)
            gate_.leave();
    }
    GateScope(const GateScope&) = delete;
    GateScope& operator=(const GateScope&) = delete;
    explicit operator bool() const { return entered_; }

private:
    OutsideWorkGate gate_;
    bool entered_;
};

} // namespace

// The capture objects; made, used and dropped only on the strand.
class MirrorSessionObjects final : public QObject {
public:
    // Set before the first item is queued; read only on the strand.
    OutsideWorkGate gate;
    // Reports go to the main thread through `post`.
    std::function<void(std::function<void()>)> post;
    std::function<void(const QString&)> runtimeError;

    void configure(const QCameraDevice& device, QVideoSink* sink) {
        ensureSession(sink);
        dropCamera();
        camera_ = new QCamera(device, this);
        if (camera_->error() != QCamera::NoError) {
            qWarning().noquote() << QStringLiteral("KyroZand Mirror: failed to create camera input: %1")
                                        .arg(camera_->errorString());
            dropCamera();
            return;
        }
        if (const std::optional<QCameraFormat> format = highFormat(device))
            camera_->setCameraFormat(*format);
        connect(camera_, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
            if (pendingStart_)
                reportStart(false);
            const QString copy = text;
            post([this, copy] {
                if (runtimeError)
                    runtimeError(copy);
            });
        });
        connect(camera_, &QCamera::activeChanged, this, [this](bool active) {
            if (pendingStart_)
                reportStart(active);
        });
        session_->setCamera(camera_);
    }

    void clear() {
        if (session_ != nullptr)
            session_->setCamera(nullptr);
        dropCamera();
    }

    void start(std::function<void(bool)> reported) {
        if (camera_ == nullptr) {
            post([reported] { reported(false); });
            return;
        }
        if (camera_->isActive())
            return;
        pendingStart_ = std::move(reported);
        camera_->start();
        if (camera_->isActive())
            reportStart(true);
    }

    // Whether a running session was stopped.
    bool stop() {
        pendingStart_ = nullptr;
        if (camera_ == nullptr || !camera_->isActive())
            return false;
        camera_->stop();
        return true;
    }

    bool isRunning() const { return camera_ != nullptr && camera_->isActive(); }

private:
    void ensureSession(QVideoSink* sink) {
        if (session_ != nullptr)
            return;
        session_ = new QMediaCaptureSession(this);
        session_->setVideoSink(sink);
    }

    void dropCamera() {
        pendingStart_ = nullptr;
        if (camera_ == nullptr)
            return;
        if (session_ != nullptr)
            session_->setCamera(nullptr);
        // Stopping releases the device node, so the camera's light goes off.
        camera_->stop();
        delete camera_;
        camera_ = nullptr;
    }

    void reportStart(bool running) {
        auto reported = std::exchange(pendingStart_, nullptr);
        post([reported, running] { reported(running); });
    }

    // The format with the most pixels up to 1920 by 1080, then the highest frame rate.
    static std::optional<QCameraFormat> highFormat(const QCameraDevice& device) {
        std::optional<QCameraFormat> best;
        for (const QCameraFormat& format : device.videoFormats()) {
            const QSize size = format.resolution();
            if (size.width() > 1920 || size.height() > 1080)
                continue;
            if (!best) {
                best = format;
                continue;
            }
            const qint64 pixels = qint64(size.width()) * size.height();
            const qint64 bestPixels = qint64(best->resolution().width()) * best->resolution().height();
            if (pixels > bestPixels || (pixels == bestPixels && format.maxFrameRate() > best->maxFrameRate()))
                best = format;
        }
        return best;
    }

    QMediaCaptureSession* session_ = nullptr;
    QCamera* camera_ = nullptr;
    std::function<void(bool)> pendingStart_;
};

QString cameraByIdName(const QString& node, const QString& byIdFolder) {
    const QString target = QFileInfo(node).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QDir folder(byIdFolder);
    for (const QFileInfo& link :
         folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (link.isSymLink() && QFileInfo(link.absoluteFilePath()).canonicalFilePath() == target)
            return link.fileName();
    return {};
}

CameraAuthorization cameraNodeAuthorization(const QString& devFolder) {
    const QDir folder(devFolder);
    const QStringList nodes =
        folder.entryList({QStringLiteral("video*")}, QDir::System | QDir::NoDotAndDotDot);
    if (nodes.isEmpty())
        return CameraAuthorization::authorized;
    for (const QString& node : nodes)
        if (::access(QFile::encodeName(folder.filePath(node)).constData(), R_OK | W_OK) == 0)
            return CameraAuthorization::authorized;
    return CameraAuthorization::denied;
}

QtCaptureLayer::QtCaptureLayer() {
    strand_.setObjectName(QStringLiteral("app.kyrozand.mirror.session"));
    strand_.start();
    pipe_ = std::make_unique<MirrorFramePipe>(&strand_);
    objects_ = new MirrorSessionObjects;
    objects_->moveToThread(&strand_);
    objects_->post = [context = QPointer<QObject>(&mainContext_),
                      objects = objects_](std::function<void()> work) {
        // A report touches the main thread's event queue: not while the program ends.
        const GateScope scope(objects->gate);
        if (scope && context)
            QMetaObject::invokeMethod(context.data(), std::move(work), Qt::QueuedConnection);
    };
    objects_->runtimeError = [this](const QString& error) {
        if (runtimeError)
            runtimeError(error);
    };
}

QtCaptureLayer::~QtCaptureLayer() {
    QMetaObject::invokeMethod(
        objects_, [objects = objects_] { delete objects; }, Qt::BlockingQueuedConnection);
    strand_.quit();
    strand_.wait();
    pipe_.reset();
}

void QtCaptureLayer::prepare(std::function<void()> ready) {
    objects_->gate = outsideWork;
    QMetaObject::invokeMethod(
        objects_,
        [this, objects = objects_, pipe = pipe_.get(), ready = std::move(ready)] {
            // A quit does not wait for this: it ends the process while the scope is
            // held, and after the program's end began the item does nothing.
            const GateScope scope(objects->gate);
            if (!scope)
                return;
            // The backend's first use loads it and starts GStreamer, which reads its
            // plugin registry or, in a home without one, builds it by loading every
            // plugin: from under a second to several. Every object of the backend
            // (a video sink, the device list) starts it, and the main thread waits on
            // the backend's lock meanwhile, so nothing of it is made there before
            // `ready`. The backend keeps itself for the process, so the main thread's
            // discovery afterwards only asks it.
            pipe->makeSink();
            (void)QMediaDevices::videoInputs();
            // The watcher of camera changes is made here too: making one also opens
            // the backend's sound-server connection, which a sound server that accepts
            // and never answers holds for half a minute. It lives with the session's
            // objects and tells the main thread through `post`.
            auto* watcher = new QMediaDevices(objects);
            QObject::connect(watcher, &QMediaDevices::videoInputsChanged, objects, [this, objects] {
                objects->post([this] {
                    if (topologyChanged)
                        topologyChanged();
                });
            });
            objects->post(ready);
        },
        Qt::QueuedConnection);
}

CameraAuthorization QtCaptureLayer::authorizationStatus() {
    return cameraNodeAuthorization();
}

void QtCaptureLayer::requestAccess(std::function<void()> completion) {
    // No prompt exists for an unsandboxed program: the answer is the status as it is.
    QTimer::singleShot(0, &mainContext_, std::move(completion));
}

std::vector<CameraDevice> QtCaptureLayer::discoverDevices() {
    std::vector<CameraDevice> devices;
    knownDevices_.clear();
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        const QString node = QString::fromUtf8(device.id());
        const QString byId = cameraByIdName(node);
        devices.push_back({byId.isEmpty() ? node : byId, device.description(), device.id()});
        knownDevices_.insert(device.id(), device);
    }
    return devices;
}

void QtCaptureLayer::queueConfigure(const CameraDevice& device, std::function<void()> done) {
    const QCameraDevice qtDevice = knownDevices_.value(device.handle);
    QVideoSink* sink = pipe_->videoSink();
    QMetaObject::invokeMethod(
        objects_,
        [objects = objects_, qtDevice, sink, done = std::move(done)] {
            const GateScope scope(objects->gate);
            if (!scope)
                return;
            objects->configure(qtDevice, sink);
            objects->post(done);
        },
        Qt::QueuedConnection);
}

void QtCaptureLayer::queueClear(std::function<void()> done) {
    QMetaObject::invokeMethod(
        objects_,
        [objects = objects_, done = std::move(done)] {
            const GateScope scope(objects->gate);
            if (!scope)
                return;
            objects->clear();
            objects->post(done);
        },
        Qt::QueuedConnection);
}

void QtCaptureLayer::queueStart(std::function<void(bool running)> reported) {
    QMetaObject::invokeMethod(
        objects_,
        [objects = objects_, reported = std::move(reported)] {
            const GateScope scope(objects->gate);
            if (scope)
                objects->start(reported);
        },
        Qt::QueuedConnection);
}

void QtCaptureLayer::queueStop(std::function<void()> reported) {
    QMetaObject::invokeMethod(
        objects_,
        [objects = objects_, reported = std::move(reported)] {
            const GateScope scope(objects->gate);
            if (scope && objects->stop())
                objects->post(reported);
        },
        Qt::QueuedConnection);
}

} // namespace kyrozand

extern "C" Q_DECL_EXPORT kyrozand::MirrorCaptureLayer* kyrozand_create_mirror_capture_layer() {
    return new kyrozand::QtCaptureLayer;
}
