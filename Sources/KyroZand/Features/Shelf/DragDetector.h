#pragma once

// Opens the Tray when a drag from another X11 client nears the top centre of a display.
//
// It listens on a connection of its own to the X server: raw presses and releases of
// the left button anywhere (XInput 2), and changes of the XDND selection's owner
// (XFixes), which play the part of the drag's change count. Only while the button is
// down and the owner changed since the press does it look at the pointer, every
// `kPollMs`, until the drag fires or the button goes up; otherwise nothing runs. Drags
// of our own windows never fire: their owner is a window of ours. Under XWayland only
// drags of X11 clients are seen.

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

namespace kyrozand {

class UserDefaults;

class DragDetector final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 30;

    [[nodiscard]] static DragDetector& shared();

    explicit DragDetector(UserDefaults& defaults, QObject* parent = nullptr);
    ~DragDetector() override;

    // Set before start(); not set, a drag is still marked as fired.
    std::function<void()> onDragNearNotch;

    // Connects and starts listening once; later calls change nothing. False when the
    // X server offers no way to watch (another platform, no XInput 2 or XFixes).
    bool start();
    [[nodiscard]] bool isRunning() const { return connection_ != nullptr; }
    [[nodiscard]] bool isMouseDown() const { return mouseDown_; }
    [[nodiscard]] bool hasFiredForCurrentDrag() const { return fired_; }

    // The X names of the offered types that make a drag count.
    [[nodiscard]] static const QList<QByteArray>& supportedTypes();

Q_SIGNALS:
    // Each time a drag fires (tests wait for it).
    void dragNearNotchDetected();

private:
    enum class Types { unknown, asking, supported, unsupported };
    struct PendingPointer {
        unsigned int sequence = 0;
        int root = 0;
    };

    void readEvents();
    void handle(xcb_generic_event_t* event);
    void pressed();
    void released();
    void ownerChanged(xcb_window_t owner);
    void tick();
    void askTypes();
    void takeReplies();
    void pointerAt(int root, int x, int y);
    [[nodiscard]] bool ownerIsOurs() const;
    [[nodiscard]] bool enabled() const;
    void stopPolling();

    UserDefaults& defaults_;
    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer poll_;
    std::vector<xcb_window_t> roots_;
    uint8_t xinputOpcode_ = 0;
    uint8_t xfixesFirstEvent_ = 0;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t typeList_ = XCB_ATOM_NONE;
    QList<xcb_atom_t> supportedAtoms_;
    // Qt's own client: windows it owns carry its resource base.
    uint32_t ownBase_ = 0;
    uint32_t ownMask_ = 0;

    bool mouseDown_ = false;
    bool fired_ = false;
    quint64 changeCount_ = 0;
    quint64 baseline_ = 0;
    xcb_window_t owner_ = XCB_NONE;
    Types types_ = Types::unknown;
    unsigned int typesSequence_ = 0;
    std::vector<PendingPointer> pointers_;
};

} // namespace kyrozand
