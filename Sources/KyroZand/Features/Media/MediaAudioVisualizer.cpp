/*
 * Draws the bars from the clock time and picks the cheapest way to show each frame. A full paint
 * by Qt keeps a copy of what lies under the bars; later frames are drawn over that copy, on the
 * frame thread when the view is steady, else on the main thread by the frame clock. updateTimer()
 * chooses between the two sources, so each change of playing, tint, transition or visibility must
 * end in a call to it. When the kept copy no longer holds, an ordinary repaint takes a new one.
 */
#include "Features/Media/MediaAudioVisualizer.h"

#include "Features/Media/MediaFrameClock.h"
#include "Features/Media/MediaFrameSender.h"

#include "zand/Json.h"

#include <QBackingStore>
#include <QEasingCurve>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>

namespace kyrozand {
namespace {

// Speed and phase of each bar, repeating after six bars; the unequal values keep neighbours from
// moving in step.
constexpr std::array<double, 6> kFrequency{3.1, 4.3, 2.7, 3.7, 4.9, 2.3};
constexpr std::array<double, 6> kPhase{0.0, 1.4, 2.6, 0.9, 1.9, 3.1};

} // namespace

MediaAudioVisualizer::MediaAudioVisualizer(bool isPlaying, QColor tint, int barCount, double maxBarHeight,
                                           double barWidth, double spacing, QWidget* parent)
    : QWidget(parent), playing_(isPlaying), tint_(std::move(tint)), barCount_(std::max(barCount, 0)),
      maxBarHeight_(maxBarHeight), barWidth_(barWidth), spacing_(spacing), motion_(isPlaying ? 1 : 0) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    motionChange_.setDuration(300);
    motionChange_.setEasingCurve(QEasingCurve::OutCubic);
    // Each step calls updateTimer() because motion_ helps decide whether the frame thread may
    // draw.
    connect(&motionChange_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        motion_ = value.toDouble();
        update();
        updateTimer();
    });
    // The last value arrives while the animation still counts as running, so only this call can
    // stop the clock after a pause or allow the hand-over after a start.
    connect(&motionChange_, &QVariantAnimation::finished, this, [this] { updateTimer(); });
}

void MediaAudioVisualizer::setPlaying(bool playing) {
    if (std::exchange(playing_, playing) == playing)
        return;
    motionChange_.stop();
    // Starting from the current value keeps a quick toggle smooth: a pause at 0.4 eases from 0.4
    // down to 0, without a jump to 1.
    motionChange_.setStartValue(motion_);
    motionChange_.setEndValue(playing ? 1.0 : 0.0);
    motionChange_.start();
    updateTimer();
    update();
}

void MediaAudioVisualizer::setTint(const QColor& tint) {
    if (tint_ == tint)
        return;
    tint_ = tint;
    // The frame thread's bars are in the old tint: frames come from here until the
    // view has been painted in the new one.
    MediaFrameSender::shared().stop(this);
    updateTimer();
    update();
}

void MediaAudioVisualizer::setTransition(double scale, double opacity) {
    scale_ = scale;
    opacity_ = opacity;
    // Any scale or opacity other than 1 takes the frames back from the frame thread.
    updateTimer();
    update();
}

QSizeF MediaAudioVisualizer::contentSize() const {
    // Gaps lie only between bars: four bars 3 wide with spacing 2 take 4 * 3 + 3 * 2 = 18.
    const double width = barCount_ > 0 ? barCount_ * barWidth_ + (barCount_ - 1) * spacing_ : 0;
    return {width, maxBarHeight_};
}

QSize MediaAudioVisualizer::sizeHint() const {
    const QSizeF size = contentSize();
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

QPointF MediaAudioVisualizer::barsOrigin() const {
    return {(width() - contentSize().width()) / 2, height() / 2.0};
}

QRectF MediaAudioVisualizer::barRect(QPointF origin, int index, double barWidth, double spacing, double height) {
    return {origin.x() + index * (barWidth + spacing), origin.y() - height / 2, barWidth, height};
}

double MediaAudioVisualizer::barHeight(int index, std::optional<double> time, double maxBarHeight) {
    if (!time)
        return std::max(maxBarHeight * 0.22, 2.5);
    // The second modulo keeps a negative index in range: -1 becomes 5.
    const std::size_t i = static_cast<std::size_t>(((index % 6) + 6) % 6);
    const double x = kFrequency[i] * *time;
    const double p = kPhase[i];
    // The averaged sines lie in -1 to 1, which maps to a level of 0.25 to 1. Bar 0 at time 0 has
    // both sines at 0, so its level is 0.625, or 10 for a maximum of 16.
    const double level = ((std::sin(x + p) + std::sin(1.7 * x + 2.3 * p)) * 0.5 + 1) * 0.5 * 0.75 + 0.25;
    const double height = maxBarHeight * level;
    // std::max would return a NaN passed as its first argument, so it is caught before the floor
    // is applied.
    if (std::isnan(height))
        return 2.5;
    return std::max(height, 2.5);
}

void MediaAudioVisualizer::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The backdrop must be taken before the bars are drawn, or they would be part of it and show
    // through every later frame.
    keepBackdrop(painter, *event);
    paintBars(painter);
    painter.end();
    handOver();
}

void MediaAudioVisualizer::paintBars(QPainter& painter) {
    if (barCount_ == 0)
        return;
    painter.setOpacity(opacity_);
    // Scaled only while the view comes or goes: drawn as shapes then.
    const bool scaled = scale_ != 1;
    if (scaled) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint_);
        // Moving the centre to the origin, scaling and moving back keeps the centre in place.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale_, scale_);
        painter.translate(-width() / 2.0, -height() / 2.0);
    }
    // Read once, so all bars of a frame show the same instant.
    const double time = zand::Date::now().secondsSinceReference;
    const QPointF origin = barsOrigin();
    for (int index = 0; index < barCount_; ++index) {
        const double rest = barHeight(index, std::nullopt, maxBarHeight_);
        // Blends rest and movement: with a maximum of 16, rest is 3.52, so a moving height of 10
        // at motion 0.5 gives 6.76.
        const double h =
            motion_ <= 0 ? rest : rest + (barHeight(index, time, maxBarHeight_) - rest) * motion_;
        const QRectF bar = barRect(origin, index, barWidth_, spacing_, h);
        if (scaled)
            painter.drawRoundedRect(bar, barWidth_ / 2, barWidth_ / 2);
        else
            drawCapsule(painter, bar);
    }
}

void MediaAudioVisualizer::keepBackdrop(const QPainter& painter, const QPaintEvent& event) {
    // Clearing this also clears the refusal, so each paint by Qt gives the frame thread another
    // chance.
    backdrop_ = {};
    // Only a paint of the whole view straight into its window's image leaves there, under
    // the bars, exactly what the views beneath drew; and only if nothing is drawn over it.
    if (!(QRegion(rect()) - event.region()).isEmpty() || coveredFromAbove())
        return;
    QPaintEngine* engine = painter.paintEngine();
    QBackingStore* store = backingStore();
    // A paint into something else, such as a grab into a pixmap, says nothing about the window's
    // image.
    if (engine == nullptr || store == nullptr || engine->paintDevice() != store->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return;
    const auto* image = static_cast<const QImage*>(engine->paintDevice());
    const QRect pixels = painter.deviceTransform().mapRect(QRectF(rect())).toAlignedRect();
    // A view reaching past the image would give a copy with undefined or blank edges, so none is
    // kept.
    if (!image->rect().contains(pixels))
        return;
    backdrop_.pixels = image->copy(pixels);
    backdrop_.device = engine->paintDevice();
    backdrop_.area = QRect(mapTo(window(), QPoint()), size());
    backdrop_.devicePixels = pixels;
    backdrop_.storeSize = store->size();
}

// Climbs from this view to its window. Children later in a parent's list are drawn on top, so only
// those after the current level are tested, by their rectangles in window coordinates.
bool MediaAudioVisualizer::coveredFromAbove() const {
    const QWidget* top = window();
    const QRect mine(mapTo(top, QPoint()), size());
    for (const QWidget* level = this; level != top; level = level->parentWidget()) {
        const QObjectList& siblings = level->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(level)) + 1; i < siblings.size(); ++i) {
            const auto* sibling = qobject_cast<const QWidget*>(siblings.at(i));
            if (sibling != nullptr && !sibling->isWindow() && sibling->isVisible() &&
                QRect(sibling->mapTo(top, QPoint()), sibling->size()).intersects(mine))
                return true;
        }
        if (level->parentWidget()->graphicsEffect() != nullptr)
            return true;
    }
    return false;
}

// The device is compared with null only and not dereferenced, as the store may have replaced it
// since; paintFrameDirectly() compares it with the current one.
bool MediaAudioVisualizer::backdropHolds() const {
    if (backdrop_.device == nullptr || !isVisible() || graphicsEffect() != nullptr)
        return false;
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = backingStore();
    return handle != nullptr && store != nullptr && handle->isExposed() &&
           handle->surfaceType() == QSurface::RasterSurface &&
           QRect(mapTo(top, QPoint()), size()) == backdrop_.area && store->size() == backdrop_.storeSize &&
           store->size() == top->size();
}

// While motion_ is easing or the view is scaled or faded, frames depend on values that change
// here, so they must be drawn here.
bool MediaAudioVisualizer::framesCanLeaveTheMainThread() const {
    return playing_ && motion_ >= 1 && motionChange_.state() != QAbstractAnimation::Running && scale_ == 1 &&
           opacity_ == 1 && barCount_ > 0 && isVisible();
}

bool MediaAudioVisualizer::handOver() {
    if (backdrop_.refused || !framesCanLeaveTheMainThread() || !backdropHolds())
        return false;
    MediaFrameSender::Job job;
    job.view = this;
    job.area = backdrop_.area;
    job.pixels = backdrop_.devicePixels;
    job.ratio = devicePixelRatioF();
    // The thread's own copy: this one is replaced on the main thread.
    job.backdrop = backdrop_.pixels.copy();
    job.bars = {barCount_, maxBarHeight_, barWidth_, spacing_, barsOrigin(), tint_};
    job.intervalMs = kFrameIntervalMs;
    // Whatever ended the job changed what lies beneath or where the view is: the next
    // frame is painted by Qt, which keeps a new backdrop and hands over again.
    job.ended = [this] {
        backdrop_ = {};
        updateTimer();
    };
    if (!MediaFrameSender::shared().send(std::move(job))) {
        // Remembered so that later ticks do not copy the backdrop again for a job that was turned
        // down.
        backdrop_.refused = true;
        return false;
    }
    // The clock is dropped only once the job is accepted, so a refusal leaves the main thread
    // drawing.
    MediaFrameClock::shared().unsubscribe(this);
    return true;
}

bool MediaAudioVisualizer::paintFrameDirectly() {
    if (!backdropHolds())
        return false;
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = backingStore();
    const QRect area = backdrop_.area;
    const QRegion region(area);
    store->beginPaint(region);
    QPaintDevice* device = store->paintDevice();
    // beginPaint() may switch to another image, so the check has to follow it, and endPaint() is
    // still owed on this way out.
    if (device != backdrop_.device) {
        store->endPaint();
        return false;
    }
    {
        QPainter painter(device);
        // Source mode overwrites the previous frame's bars, alpha included; blending the backdrop
        // over them could leave traces.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(area.topLeft()), backdrop_.pixels);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.translate(area.topLeft());
        paintBars(painter);
    }
    store->endPaint();
    store->flush(region, handle);
    return true;
}

void MediaAudioVisualizer::drawCapsule(QPainter& painter, const QRectF& bar) {
    const double ratio = devicePixelRatioF();
    const auto placed = capsules_.place(bar, ratio, tint_);
    // The picture's place is in device pixels and the painter works in logical ones: at ratio 2,
    // pixel 31 is drawn at 15.5.
    painter.drawImage(QPointF(placed.pixel) / ratio, *placed.picture);
}

void MediaAudioVisualizer::showEvent(QShowEvent*) {
    // A view built as playing gets its first frames from here, as the constructor starts none.
    updateTimer();
}

void MediaAudioVisualizer::hideEvent(QHideEvent*) {
    updateTimer();
}

void MediaAudioVisualizer::updateTimer() {
    // The bars move while playing, and while they settle after a pause.
    const bool settling = motionChange_.state() == QAbstractAnimation::Running && !playing_;
    const bool run = (playing_ || settling) && isVisible();
    MediaFrameSender& sender = MediaFrameSender::shared();
    // Stopping comes first, so that the test below sees a view sent back to the main thread and
    // subscribes it.
    if (!run || !framesCanLeaveTheMainThread())
        sender.stop(this);
    MediaFrameClock& clock = MediaFrameClock::shared();
    if (run && !sender.isSending(this)) {
        if (!clock.isSubscribed(this))
            // Painted and sent at once, within the tick: an update() would post a request
            // and take a second turn of the event loop (a poll, and the posted event's
            // wake-up written and read) for each frame.
            clock.subscribe(this, kFrameIntervalMs, [this] {
                // Tried from cheapest to dearest; the final repaint() passes through paintEvent(),
                // which keeps a new backdrop where it can.
                if (handOver())
                    return;
                if (!paintFrameDirectly())
                    repaint();
            });
    } else {
        clock.unsubscribe(this);
    }
}

bool MediaAudioVisualizer::isAnimating() const {
    return MediaFrameClock::shared().isSubscribed(this) || MediaFrameSender::shared().isSending(this);
}

bool MediaAudioVisualizer::sendsFromItsOwnThread() const {
    return MediaFrameSender::shared().isSending(this);
}

MediaAudioVisualizer::~MediaAudioVisualizer() {
    // Both are keyed by this pointer and hold callbacks into the view, so both must let go before
    // it is destroyed.
    MediaFrameSender::shared().stop(this);
    MediaFrameClock::shared().unsubscribe(this);
}

} // namespace kyrozand
