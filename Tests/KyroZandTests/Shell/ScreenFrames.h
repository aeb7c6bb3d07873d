#pragma once

// What the X server shows in an area of the screen, read back again and again on a
// connection of its own while the program under test runs: every distinct picture, in
// order. Reading the screen needs no compositor's help and sees exactly what a user
// sees without one (with one, it sees the composited result).

#include <QImage>
#include <QList>
#include <QRect>

#include <atomic>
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

    // Ends the reading; the pictures seen, each one different from the one before.
    QList<QImage> stop() {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        return frames_;
    }

private:
    void read() {
        while (running_) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(
                connection_,
                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(area_.x()),
                              int16_t(area_.y()), uint16_t(area_.width()), uint16_t(area_.height()), ~0u),
                nullptr);
            if (reply == nullptr)
                break;
            // A 24-bit screen sends 32 bits a pixel, as QImage's RGB32 lays them out.
            const QImage frame =
                QImage(xcb_get_image_data(reply), area_.width(), area_.height(), QImage::Format_RGB32).copy();
            std::free(reply);
            if (frames_.isEmpty() || frames_.back() != frame)
                frames_.append(frame);
        }
    }

    QRect area_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::atomic<bool> running_{true};
    std::thread thread_;
    QList<QImage> frames_;
};

} // namespace kyrozand::testing
