#pragma once

// What the X server shows in an area of the screen, read back again and again on a
// connection of its own while the program under test runs: every distinct picture, in
// order. Reading the screen needs no compositor's help and sees exactly what a user
// sees without one (with one, it sees the composited result).

#include <QImage>
#include <QList>
#include <QRect>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <xcb/xcb.h>

namespace kyrozand::testing {

class ScreenFrames {
public:
    explicit ScreenFrames(const QRect& area) : area_(area) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0)
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        thread_ = std::thread([this] { read(); });
    }
    ~ScreenFrames() {
        stop();
        xcb_disconnect(connection_);
    }
    ScreenFrames(const ScreenFrames&) = delete;
    ScreenFrames& operator=(const ScreenFrames&) = delete;

    // One picture of `area` as it is now.
    [[nodiscard]] static QImage grab(const QRect& area) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        QImage out;
        if (xcb_connection_has_error(c) == 0)
            out = read(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, area);
        xcb_disconnect(c);
        return out;
    }

    // Ends the reading; the pictures seen, each one different from the one before.
    QList<QImage> stop() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        return frames_;
    }

private:
    static QImage read(xcb_connection_t* connection, xcb_window_t root, const QRect& area) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(area.y()),
                          uint16_t(area.width()), uint16_t(area.height()), ~0u),
            nullptr);
        if (reply == nullptr)
            return {};
        // A 24-bit screen sends 32 bits a pixel, as QImage's RGB32 lays them out.
        QImage frame =
            QImage(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32).copy();
        std::free(reply);
        return frame;
    }

    void read() {
        while (running_) {
            const QImage frame = read(connection_, root_, area_);
            if (frame.isNull())
                break;
            if (frames_.isEmpty() || frames_.back() != frame)
                frames_.append(frame);
        }
        // One more once told to stop: the list ends with the picture as it is then, not
        // with one read before a busy machine let this thread run again.
        const QImage last = read(connection_, root_, area_);
        if (!last.isNull() && (frames_.isEmpty() || frames_.back() != last))
            frames_.append(last);
    }

    QRect area_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::atomic<bool> running_{true};
    std::thread thread_;
    QList<QImage> frames_;
};

// Whether a compositing manager runs on the first screen (owns _NET_WM_CM_S0).
inline bool compositorRunning() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool owned = false;
    if (xcb_connection_has_error(c) == 0) {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_CM_S0"), nullptr);
        if (atom != nullptr) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
            owned = owner != nullptr && owner->owner != XCB_NONE;
            std::free(owner);
            std::free(atom);
        }
    }
    xcb_disconnect(c);
    return owned;
}

} // namespace kyrozand::testing
