#pragma once

// What the mirror needs of the platform's camera stack, so its rules can be exercised
// with a recording stand-in as well as the real Qt Multimedia layer.
//
// Session operations are items on one serial strand: they run in the order they were
// queued, and what they report comes back on the main thread, in that same order.

#include <QString>

#include <functional>
#include <vector>

#include "Features/Mirror/MirrorFrameImage.h"

namespace kyrozand {

// The camera permission as the platform reports it.
enum class CameraAuthorization { notDetermined, restricted, denied, authorized, unknown };

struct CameraDevice {
    // Stable identity, stored in the settings and compared as exact text.
    QString uniqueID;
    // Shown to the user and in log lines.
    QString localizedName;
    // The layer's own handle of the device (for Qt Multimedia, the device id).
    QByteArray handle;

    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// Where the live picture comes from: frames prepared off the main thread for the
// target the preview asks for.
class MirrorFrameSource {
public:
    struct Frame {
        QImage image;
        MirrorFrameTarget target;
    };

    virtual ~MirrorFrameSource() = default;
    // Later frames are prepared for this target.
    virtual void setTarget(const MirrorFrameTarget& target) = 0;
    // The newest prepared picture and what it was prepared for; a null image before the
    // first one.
    [[nodiscard]] virtual Frame newest() = 0;

    // Called on the main thread when a new prepared picture waits.
    std::function<void()> frameReady;
};

// How the layer's strand marks its work as outside work a quit never waits for (the
// program's QuitRequest::enterOutsideWork and leaveOutsideWork): entering fails once the
// program is ending, and the item is then left undone. None given: always entered.
struct OutsideWorkGate {
    bool (*enter)() = nullptr;
    void (*leave)() = nullptr;
};

class MirrorCaptureLayer {
public:
    virtual ~MirrorCaptureLayer() = default;

    // Readies the platform's camera stack, which can take seconds on its first use (the
    // media framework may have to build its plugin registry), without holding up the
    // main thread; `ready` runs on the main thread afterwards. Nothing else is asked of
    // the layer before then.
    virtual void prepare(std::function<void()> ready) { ready(); }

    [[nodiscard]] virtual CameraAuthorization authorizationStatus() = 0;
    // Asks for access; `completion` runs later on the main thread, whatever the answer.
    virtual void requestAccess(std::function<void()> completion) = 0;
    // The cameras, in the platform's order.
    [[nodiscard]] virtual std::vector<CameraDevice> discoverDevices() = 0;

    // Strand items. Replace the session's input with one for `device` (refusals are
    // logged by the layer), then `done`.
    virtual void queueConfigure(const CameraDevice& device, std::function<void()> done) = 0;
    // Remove every input and stop a running session, then `done`.
    virtual void queueClear(std::function<void()> done) = 0;
    // Start a session that is not running and report whether it runs; a session that
    // already runs reports nothing.
    virtual void queueStart(std::function<void(bool running)> reported) = 0;
    // Stop a running session and report it; one that is not running reports nothing.
    virtual void queueStop(std::function<void()> reported) = 0;

    // The live picture; none for a layer without one.
    [[nodiscard]] virtual MirrorFrameSource* frameSource() { return nullptr; }

    // Set by the manager before `prepare`: every strand item, and every report the
    // strand sends, is outside work under this gate.
    OutsideWorkGate outsideWork;

    // Set by the manager: a camera was connected or disconnected; the session hit a
    // runtime error (its description, empty when the platform gave none).
    std::function<void()> topologyChanged;
    std::function<void(const QString& error)> runtimeError;
};

// The capture module's one entry point: an extern "C" function of this name and type,
// which makes the Qt Multimedia layer. The module is loaded on first use of the mirror,
// so the program does not carry the multimedia libraries from its start.
inline constexpr const char* mirrorCaptureLayerEntry = "kyrozand_create_mirror_capture_layer";
using CreateMirrorCaptureLayer = MirrorCaptureLayer* (*)();

} // namespace kyrozand
