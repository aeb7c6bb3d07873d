#pragma once

// Sends the moving bars' frames to the X server from a thread of its own.
//
// Drawn on the main thread, each frame of the bars is a turn of Qt's event loop: the
// GLib loop's bookkeeping, the timer's event, a painter on the window's image and Qt's
// flush, for a change of 18 by 13 pixels, 20 times a second for as long as music plays.
// Here a frame is the bars laid over a copy of what lies beneath them and put straight
// into the window over Qt's own connection; the main thread does not wake at all.
//
// Qt knows nothing of these frames, so the two must never disagree on what lies under
// the bars or on where they are. Whatever Qt paints over the bars' place, and any move,
// resize, show or hide of the view or of a view holding it, ends the job first: a frame
// is drawn and sent whole under the lock, and requests on one connection reach the
// server in the order they were written, so nothing of the job lands after Qt's own
// pixels. The view hands over a new job once it has been painted whole again.

#include "Features/Media/MediaCapsulePictures.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

class QWidget;

namespace kyrozand {

class MediaFrameSender final : public QObject {
public:
    [[nodiscard]] static MediaFrameSender& shared();

    struct Bars {
        int count = 0;
        double maxHeight = 0;
        double width = 0;
        double spacing = 0;
        QPointF origin; // the first bar's left edge and the bars' middle, in the view
        QColor tint;
    };
    struct Job {
        const QWidget* view = nullptr;
        QRect area;   // the view, in its window's logical pixels
        QRect pixels; // the same, in the window's device pixels
        double ratio = 1;
        QImage backdrop; // what lies beneath the view, as large as `pixels`
        Bars bars;
        int intervalMs = 50;
        // Called on the main thread when something Qt does to the window ended the job.
        std::function<void()> ended;
    };

    // Takes over the frames of `job.view`, in place of its earlier job. False, and nothing
    // taken over, when the window's pixels cannot be put as they lie in its image.
    bool send(Job job);
    // Once it returns, nothing more of `view`'s job is sent.
    void stop(const QWidget* view);
    [[nodiscard]] bool isSending(const QWidget* view) const;

    ~MediaFrameSender() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MediaFrameSender();
    struct Running {
        Job job;
        xcb_window_t window = 0;
        xcb_gcontext_t gc = 0;
        std::uint8_t depth = 0;
        std::vector<std::uint32_t> frame;
        std::chrono::steady_clock::time_point next;
        MediaCapsulePictures pictures;
    };
    void run();
    void drawAndPut(Running& running, double time);
    // The depth to put `format`'s pixels into `window` with, or 0 when they would need a
    // conversion first.
    std::uint8_t depthFor(xcb_window_t window, QImage::Format format);
    // Ends the jobs `ends` picks, and says so to their views.
    void end(const std::function<bool(const Running&)>& ends);
    void watchWhileSending();

    xcb_connection_t* connection_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool quit_ = false;
    std::vector<std::unique_ptr<Running>> jobs_;
    std::unordered_map<xcb_window_t, std::uint8_t> depths_; // main thread only
    bool watching_ = false;
};

} // namespace kyrozand
