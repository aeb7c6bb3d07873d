#pragma once

// What the X server shows in an area of the screen, read back again and again on a
// connection of its own while the program under test runs: every distinct picture, in
// order. Reading the screen needs no compositor's help and sees exactly what a user
// sees without one (with one, it sees the composited result).
//
// Given the program's window, each picture also tells whether the window manager's frame
// around it still had another outline than the window: a window manager draws the frame
// of a see-through window black, and until it follows a new shape of the window (late on
// a busy machine) that black is the window manager's, not the program's.

#include <QImage>
#include <QList>
#include <QRect>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace kyrozand::testing {

class ScreenFrames {
public:
    struct Frame {
        QImage picture;
        // The window manager had not yet given its frame the window's outline.
        bool frameBehind = false;
    };

    explicit ScreenFrames(const QRect& area, xcb_window_t window = XCB_NONE) : area_(area), window_(window) {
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
        QList<QImage> out;
        for (const Frame& frame : stopWithFrames())
            out.append(frame.picture);
        return out;
    }
    QList<Frame> stopWithFrames() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        return frames_;
    }
    // After stop: whether the reading ended before it was told to, on a read the X server
    // refused. The pictures then end where the reading did, not with the screen as it was
    // at the stop.
    [[nodiscard]] bool endedEarly() const { return endedEarly_; }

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

    // Whether the window manager's frame around the window has another outline than the
    // window itself (both as the shape extension gives them, in the frame's coordinates).
    bool frameBehind() const {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window_), nullptr);
        if (tree == nullptr)
            return false;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == XCB_NONE || parent == root_)
            return false;
        xcb_get_geometry_reply_t* place =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr);
        xcb_shape_query_extents_reply_t* own =
            xcb_shape_query_extents_reply(connection_, xcb_shape_query_extents(connection_, window_), nullptr);
        xcb_shape_query_extents_reply_t* frame =
            xcb_shape_query_extents_reply(connection_, xcb_shape_query_extents(connection_, parent), nullptr);
        const bool behind = place != nullptr && own != nullptr && frame != nullptr &&
                            (own->bounding_shape_extents_x + place->x != frame->bounding_shape_extents_x ||
                             own->bounding_shape_extents_y + place->y != frame->bounding_shape_extents_y ||
                             own->bounding_shape_extents_width != frame->bounding_shape_extents_width ||
                             own->bounding_shape_extents_height != frame->bounding_shape_extents_height);
        std::free(place);
        std::free(own);
        std::free(frame);
        return behind;
    }

    // The picture and the two outlines are read with the server held, so they are of one
    // moment.
    Frame readFrame() {
        if (window_ == XCB_NONE)
            return {read(connection_, root_, area_), false};
        xcb_grab_server(connection_);
        Frame frame;
        frame.frameBehind = frameBehind();
        frame.picture = read(connection_, root_, area_);
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
        return frame;
    }

    void keep(const Frame& frame) {
        if (frames_.isEmpty() || frames_.back().picture != frame.picture ||
            frames_.back().frameBehind != frame.frameBehind)
            frames_.append(frame);
    }

    void read() {
        while (running_) {
            const Frame frame = readFrame();
            if (frame.picture.isNull()) {
                endedEarly_ = true;
                break;
            }
            keep(frame);
        }
        // One more once told to stop: the list ends with the picture as it is then, not
        // with one read before a busy machine let this thread run again.
        const Frame last = readFrame();
        if (!last.picture.isNull())
            keep(last);
    }

    QRect area_;
    xcb_window_t window_ = XCB_NONE;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::atomic<bool> running_{true};
    bool endedEarly_ = false;
    std::thread thread_;
    QList<Frame> frames_;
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
