/*
 * Animates bars from a thread of its own, which composes each frame in memory and puts it straight
 * into the X11 window. send() checks a job and adds it to jobs_; run() sleeps until the earliest
 * one is due and has drawAndPut() lay the capsules over the job's backdrop. jobs_ is shared
 * between the threads and guarded by mutex_. An event filter on the application ends a job when Qt
 * paints over its place or its view moves, and then tells the job's owner through `ended`.
 */
#include "Features/Media/MediaFrameSender.h"

#include "Features/Media/MediaAudioVisualizer.h"
#include "Support/X11.h"

#include "zand/Json.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QSysInfo>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <memory>

#include <pthread.h>

namespace kyrozand {
namespace {

// Each channel of a premultiplied pixel times a / 255, rounded as Qt's own blending does.
std::uint32_t scaled(std::uint32_t pixel, std::uint32_t a) {
    // Spreads the four channels over 16-bit lanes of one 64-bit word (blue, red, green, alpha from
    // the bottom), so one multiplication serves them all. 255 * 255 = 65025 still fits a lane.
    std::uint64_t t = ((std::uint64_t(pixel) | (std::uint64_t(pixel) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    // Divides by 255 with rounding: for channel 200 and a = 128, 25600 + 100 + 128 = 25828, and
    // shifted by 8 that is 100.
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    // Blue and red already lie in place in the low half; the shift by 24 brings green to bit 8 and
    // alpha to bit 24.
    return std::uint32_t(t) | std::uint32_t(t >> 24);
}

// Lays a premultiplied picture over `frame` (width by height pixels) with its top left
// corner at `at`, cut at the frame's edges.
void blend(std::uint32_t* frame, int width, int height, const QImage& picture, QPoint at) {
    // A picture wholly outside the frame gives x0 >= x1 or y0 >= y1, and the loops do nothing.
    const int x0 = std::max(at.x(), 0), x1 = std::min(at.x() + picture.width(), width);
    const int y0 = std::max(at.y(), 0), y1 = std::min(at.y() + picture.height(), height);
    for (int y = y0; y < y1; ++y) {
        const auto* source = reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y - at.y()));
        std::uint32_t* target = frame + std::size_t(y) * std::size_t(width);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t s = source[x - at.x()];
            if (s == 0)
                continue;
            // In a premultiplied pixel no colour exceeds its alpha, so each sum stays within 255
            // and nothing carries into the next channel. An opaque pixel scales the target by 0
            // and replaces it.
            target[x] = s + scaled(target[x], 255 - (s >> 24));
        }
    }
}

// The depth of `visual` when the server reads its pixels as they lie in an image of
// 0xAARRGGBB words (whole 32-bit words, red, green and blue in that order), else 0.
std::uint8_t plainDepthOf(const xcb_setup_t* setup, xcb_visualid_t visual) {
    std::uint8_t found = 0;
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem > 0; xcb_screen_next(&screen))
        for (auto depths = xcb_screen_allowed_depths_iterator(screen.data); depths.rem > 0; xcb_depth_next(&depths))
            for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem > 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual && v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                    v.data->blue_mask == 0xff)
                    found = depths.data->depth;
    // The colour masks do not tell how pixels are packed in an image; the format listed for the
    // depth does. With 32 bits per pixel and 32-bit padding, rows follow each other without gaps,
    // as they do in `frame`.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); found != 0 && f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == found)
            return f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32 ? found : 0;
    return 0;
}

} // namespace

MediaFrameSender& MediaFrameSender::shared() {
    static MediaFrameSender* sender = new MediaFrameSender;
    return *sender;
}

// Owned by the application, so that the thread has ended before Qt closes the connection.
MediaFrameSender::MediaFrameSender() : QObject(QCoreApplication::instance()) {}

MediaFrameSender::~MediaFrameSender() {
    {
        // Set under the lock, quit_ cannot change between the thread's check and its wait;
        // otherwise the wake-up could be lost and join() would never return.
        const std::lock_guard lock(mutex_);
        quit_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

std::uint8_t MediaFrameSender::depthFor(xcb_window_t window, QImage::Format format) {
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32)
        return 0;
    if (auto known = depths_.find(window); known != depths_.end())
        return known->second;
    // One round trip, once per window.
    const x11::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr),
        &std::free);
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const std::uint8_t depth = attributes ? plainDepthOf(setup, attributes->visual) : 0;
    const bool sameOrder = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) ==
                           (QSysInfo::ByteOrder == QSysInfo::LittleEndian);
    // At depth 32 the top byte is part of the window's pixel, so the backdrop has to carry alpha;
    // at depth 24 it does not count.
    const bool fits = sameOrder && (depth == 24 || (depth == 32 && format == QImage::Format_ARGB32_Premultiplied));
    return depths_[window] = fits ? depth : 0;
}

// Returns false when the frames cannot be sent this way, and the caller has to go on painting by
// itself. The checks come before stop(), so a refused job leaves one already running for the view
// untouched.
bool MediaFrameSender::send(Job job) {
    if (connection_ == nullptr)
        connection_ = x11::connection();
    if (connection_ == nullptr || job.view == nullptr || job.bars.count <= 0 || job.backdrop.isNull() ||
        job.backdrop.size() != job.pixels.size() || job.intervalMs <= 0)
        return false;
    const QWidget* window = job.view->window();
    // winId() would create a native window where there is none yet, so that is ruled out first.
    if (!window->testAttribute(Qt::WA_WState_Created))
        return false;
    const auto windowId = static_cast<xcb_window_t>(window->winId());
    const std::uint8_t depth = depthFor(windowId, job.backdrop.format());
    // The request has a 24-byte header, and the server's limit counts units of 4 bytes. A frame of
    // 40 by 20 pixels needs 3200 + 24 bytes.
    const std::size_t bytes = std::size_t(job.pixels.width()) * std::size_t(job.pixels.height()) * 4;
    // A frame goes as one request.
    if (depth == 0 || bytes + 24 > std::size_t(xcb_get_maximum_request_length(connection_)) * 4)
        return false;
    // A view has one job at a time. The old one goes without its `ended` being called, since only
    // the event filter calls that.
    stop(job.view);

    auto running = std::make_unique<Running>();
    running->window = windowId;
    running->depth = depth;
    running->frame.resize(bytes / 4);
    // Each job owns a graphics context, which end() gives back.
    running->gc = xcb_generate_id(connection_);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(connection_, running->gc, windowId, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    // The view has just been painted: its first frame from here is one interval later.
    running->next = std::chrono::steady_clock::now() + std::chrono::milliseconds(job.intervalMs);
    running->job = std::move(job);
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(running));
        // Started with the first job and kept until the destructor, asleep while there is nothing
        // to send. The new thread waits in run() for the lock held here.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    // Takes the mutex itself, so it has to come after the block above.
    watchWhileSending();
    return true;
}

void MediaFrameSender::stop(const QWidget* view) {
    end([view](const Running& running) { return running.job.view == view; });
}

void MediaFrameSender::end(const std::function<bool(const Running&)>& ends) {
    // Jobs are moved out under the lock and destroyed after it. The thread holds the same lock
    // while it draws, so once this has it, no frame of theirs is half done and none will follow.
    std::vector<std::unique_ptr<Running>> ended;
    {
        const std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (ends(**it)) {
                ended.push_back(std::move(*it));
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The thread no longer holds them: their last frames are written, and go before these.
    for (const auto& running : ended)
        xcb_free_gc(connection_, running->gc);
    if (!ended.empty())
        watchWhileSending();
}

bool MediaFrameSender::isSending(const QWidget* view) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [view](const auto& running) { return running->job.view == view; });
}

// A filter on the application sees the events of all its widgets, so it is installed only while
// there are jobs. watching_ keeps it from being installed twice.
void MediaFrameSender::watchWhileSending() {
    bool any = false;
    {
        const std::lock_guard lock(mutex_);
        any = !jobs_.empty();
    }
    if (any == watching_ || QCoreApplication::instance() == nullptr)
        return;
    watching_ = any;
    if (any)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
}

// Runs before the widget receives its event, so the job has ended by the time Qt paints. A move of
// the whole window ends nothing, as the job's place is counted from the window's corner. The event
// itself goes on in any case.
bool MediaFrameSender::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Paint && type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show &&
         type != QEvent::Hide && type != QEvent::ParentChange) ||
        !watched->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    const QWidget* window = widget->window();
    // The callbacks are copied because end() destroys the jobs, and called only after it has
    // returned: one that calls send() or stop() needs the mutex that end() holds while it asks.
    std::vector<std::function<void()>> told;
    end([&](const Running& running) {
        const Job& job = running.job;
        if (job.view->window() != window)
            return false;
        bool ends = false;
        // The region is in the widget's coordinates and is moved into the window's: a 20 by 13
        // region painted at the corner of a widget at (100, 5) is tested as (100, 5, 20, 13).
        if (type == QEvent::Paint) {
            // Whatever Qt paints over the bars' place would be drawn over by the next frame.
            ends = static_cast<const QPaintEvent*>(event)
                       ->region()
                       .translated(widget->mapTo(window, QPoint()))
                       .intersects(job.area);
        } else {
            // The view, or one holding it, goes elsewhere: Qt may move the pixels it has
            // without painting them again.
            ends = widget == job.view || (!widget->isWindow() && widget->isAncestorOf(job.view));
        }
        if (ends)
            told.push_back(job.ended);
        return ends;
    });
    for (const auto& tell : told)
        if (tell)
            tell();
    return false;
}

void MediaFrameSender::run() {
    pthread_setname_np(pthread_self(), "kyrozand-bars");
    // Held throughout, drawing included, and released only inside the waits. After each wait the
    // loop looks at everything again, so a wake-up without cause does no harm.
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (jobs_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto due = std::min_element(jobs_.begin(), jobs_.end(), [](const auto& a, const auto& b) {
                             return a->next < b->next;
                         })->get()->next;
        if (std::chrono::steady_clock::now() < due) {
            // Woken early, by a new job or the end of one, it looks again.
            wake_.wait_until(lock, due);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        // Read once for the whole round, so that bars in different views stand at the same point
        // of their movement. The schedule runs on the steady clock, which changes to the system
        // time do not touch.
        const double time = zand::Date::now().secondsSinceReference;
        for (auto& running : jobs_) {
            if (running->next > now)
                continue;
            drawAndPut(*running, time);
            const auto interval = std::chrono::milliseconds(running->job.intervalMs);
            // Counted from the time planned, not the time reached, so delays do not add up: with
            // 50 ms, a frame due at 1000 and drawn at 1003 is followed by one at 1050. If it was
            // drawn at 5000, the next comes at 5050.
            running->next += interval;
            // After a stall (a suspended machine) the frames go on from now, not in a burst.
            if (running->next <= now)
                running->next = now + interval;
        }
        // The frames have only been queued until here; one flush sends all those of this round
        // together.
        xcb_flush(connection_);
    }
}

void MediaFrameSender::drawAndPut(Running& running, double time) {
    const Job& job = running.job;
    const int width = job.pixels.width();
    const int height = job.pixels.height();
    std::uint32_t* frame = running.frame.data();
    // Starting from the clean backdrop each time removes the bars of the previous frame.
    for (int y = 0; y < height; ++y)
        std::memcpy(frame + std::size_t(y) * std::size_t(width), job.backdrop.constScanLine(y),
                    std::size_t(width) * 4);
    const Bars& bars = job.bars;
    for (int index = 0; index < bars.count; ++index) {
        // Bars are placed relative to the frame's own corner, in logical pixels; place() turns
        // them into device pixels. The frame's position in the window comes in only with the
        // request below.
        const QRectF bar = MediaAudioVisualizer::barRect(bars.origin, index, bars.width, bars.spacing,
                                                         MediaAudioVisualizer::barHeight(index, time, bars.maxHeight));
        const auto placed = running.pictures.place(bar, job.ratio, bars.tint);
        blend(frame, width, height, *placed.picture, placed.pixel);
    }
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, running.window, running.gc, std::uint16_t(width),
                  std::uint16_t(height), std::int16_t(job.pixels.x()), std::int16_t(job.pixels.y()), 0,
                  running.depth, std::uint32_t(running.frame.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(frame));
}

} // namespace kyrozand
