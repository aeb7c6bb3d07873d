/*
 * Shows the media state as a card with three pages: controls switched off, nothing playing, and
 * the player. The manager's signals lead to refresh(), which picks the page with choose() and
 * pushes the state into the child widgets, and these draw from their own copies. User input runs
 * the other way, from the buttons, seek bar and slider to the manager or its players. The seek bar
 * and the scrolling texts work out their position from a clock when painted, so their timers only
 * ask for repaints, and only while the widget is visible.
 */
#include "Features/Media/MediaPlayerCard.h"

#include "Features/Media/MediaFrameClock.h"

#include <QApplication>
#include <QDateTime>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Features/Media/MediaAudioVisualizer.h"
#include "Features/Media/MusicManager.h"
#include "Panel/PanelSymbols.h"
#include "Support/AccessibleControls.h"

namespace kyrozand {
namespace {

// The strip the bar is centred in, and also the part of the widget where a press starts a drag.
constexpr double kBarAreaHeight = 12;
constexpr double kTimeRowSpacing = 3;
constexpr int kLabelPixels = 9;

// Pixels rather than points, so the text keeps to the card's fixed heights whatever font
// resolution the desktop uses.
QFont systemFont(double pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(std::lround(pixels)));
    font.setWeight(weight);
    return font;
}

QColor white(double opacity) {
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Sets both roles, as labels draw with WindowText and buttons with ButtonText.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The text may come from a player; by default a label would read something like "<b>" in it as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// Wall clock time in seconds since 1970, the scale of MediaPlaybackState::timestamp. A steady
// clock could not be compared with it.
double nowSeconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// A symbol of the catalogue at a fixed size.
class SymbolView final : public QWidget {
public:
    SymbolView(QString name, double size, QColor color, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), size_(size), color_(std::move(color)) {
        // Two pixels more than the symbol needs, which leaves room for smoothed edges: size 9
        // gives a widget of 11 by 11.
        setFixedSize(static_cast<int>(std::ceil(size_)) + 2, static_cast<int>(std::ceil(size_)) + 2);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, size_, size_);
        PanelSymbols::paint(painter, name_, box.translated(QRectF(rect()).center() - box.center()), color_);
    }

private:
    QString name_;
    double size_;
    QColor color_;
};

} // namespace

// The cover, or a placeholder with a note, a little smaller and dimmer while paused.
class MediaCardArtwork final : public QWidget {
public:
    explicit MediaCardArtwork(QWidget* parent) : QWidget(parent) {
        // Runs from 0 for paused to 1 for playing. OutBack shoots past its end before it settles,
        // which gives the cover a slight bounce.
        presence_.setDuration(350);
        presence_.setEasingCurve(QEasingCurve::OutBack);
        presence_.setStartValue(0.0);
        presence_.setEndValue(1.0);
        connect(&presence_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Hides QWidget::show() for this type: it sets what is drawn and does not make the widget
    // visible.
    void show(std::shared_ptr<const QImage> image, QColor tint, bool playing) {
        image_ = std::move(image);
        tint_ = std::move(tint);
        // playing_ starts as true, so a first state that plays appears at full size without an
        // animation.
        if (std::exchange(playing_, playing) != playing) {
            // A running animation turns round where it is; start() is needed only for one at rest.
            presence_.setDirection(playing ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
            if (presence_.state() != QAbstractAnimation::Running)
                presence_.start();
        }
        update();
    }

    // Limits the bounce: at 1.06 the cover is drawn at 0.94 + 0.06 * 1.06, about 1.004 of its
    // side. At rest the value follows playing_ alone.
    [[nodiscard]] double amount() const {
        if (presence_.state() == QAbstractAnimation::Running)
            return std::clamp(presence_.currentValue().toDouble(), 0.0, 1.06);
        return playing_ ? 1.0 : 0.0;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double t = amount();
        // Paused, the cover has 0.94 of its side and 0.8 opacity; playing, both are 1. Opacity is
        // capped because the bounce takes t above 1.
        const double scale = 0.94 + 0.06 * t;
        const double opacity = std::min(0.8 + 0.2 * t, 1.0);
        const QRectF whole = QRectF(rect());
        const double side = std::min(whole.width(), whole.height());
        QRectF box(0, 0, side * scale, side * scale);
        box.moveCenter(whole.center());
        painter.setOpacity(opacity);
        if (image_ && !image_->isNull()) {
            // A soft glow of the tint under the cover, falling towards the edge.
            for (int ring = 6; ring >= 1; --ring) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(withAlpha(tint_, 0.5 / 8.0));
                // The rings reach from 9.6 down to 1.6 pixels beyond the cover and overlap, so the
                // tint has one layer at the outer edge and six next to the cover. They lie 2
                // pixels lower, like a shadow, and the corner radius grows along with them.
                const double grow = ring * 1.6;
                painter.drawRoundedRect(box.adjusted(-grow, -grow + 2, grow, grow + 2), 16 + grow, 16 + grow);
            }
            QPainterPath clip;
            clip.addRoundedRect(box, 16, 16);
            painter.save();
            painter.setClipPath(clip);
            const QSizeF source = image_->size();
            // The larger factor fills the box and lets the longer side run over, where the clip
            // cuts it. For a 640 by 360 picture in a box of 100 it is 100 / 360, which gives about
            // 178 by 100. The null check above keeps both divisors from being zero.
            const double fill = std::max(box.width() / source.width(), box.height() / source.height());
            QRectF target(0, 0, source.width() * fill, source.height() * fill);
            target.moveCenter(box.center());
            painter.drawImage(target, *image_);
            // Lifts the clip before the outline is drawn. The pen is centred on the path, so its
            // outer half would be cut off otherwise.
            painter.restore();
            painter.setPen(QPen(white(0.1), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(clip);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(white(0.08));
            painter.drawRoundedRect(box, 16, 16);
            QRectF note(0, 0, 40 * scale, 40 * scale);
            note.moveCenter(box.center());
            PanelSymbols::paint(painter, QStringLiteral("music.note"), note, white(0.3));
        }
    }

private:
    std::shared_ptr<const QImage> image_;
    QColor tint_;
    bool playing_ = true;
    QVariantAnimation presence_;
};

// MARK: Seek bar

MediaSeekBar::MediaSeekBar(QWidget* parent) : QWidget(parent), tint_(Qt::white), clock_(nowSeconds) {
    setObjectName(QStringLiteral("mediaSeekBar"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    thickness_.setDuration(150);
    thickness_.setEasingCurve(QEasingCurve::OutQuad);
    // Both ends are equal, so the bar rests at 4.5 until the pointer gives it another end value.
    thickness_.setStartValue(4.5);
    thickness_.setEndValue(4.5);
    connect(&thickness_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Only repaints; the position itself is worked out in paintEvent(). Two ticks a second keep
    // the shown time close to the real second.
    tick_.setInterval(500);
    connect(&tick_, &QTimer::timeout, this, [this] { update(); });
}

// Leaves scrubbing_ and scrubFraction_ alone, so a state that arrives during a drag does not pull
// the bar away from the pointer.
void MediaSeekBar::setPlayback(const MediaPlaybackState& playback) {
    playback_ = playback;
    updateTick();
    update();
}

void MediaSeekBar::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

// At rest the end value counts, not the current one. That is why mousePressEvent() can set a new
// end without starting the animation.
double MediaSeekBar::barThickness() const {
    return thickness_.state() == QAbstractAnimation::Running ? thickness_.currentValue().toDouble()
                                                             : thickness_.endValue().toDouble();
}

// While a drag is on, its fraction wins over the elapsed time. 45 of 180 seconds gives 0.25, and a
// time past the end gives 1. A duration of zero, below zero or NaN gives 0.
double MediaSeekBar::playedFraction(double duration, double elapsed, std::optional<double> scrub) {
    if (!(duration > 0))
        return 0;
    if (scrub)
        return std::clamp(*scrub, 0.0, 1.0);
    const double quotient = elapsed / duration;
    // A tiny duration can make the quotient infinite, and NaN would pass through the clamp; both
    // count as 0.
    return std::isfinite(quotient) ? std::clamp(quotient, 0.0, 1.0) : 0.0;
}

// For a duration of 200, elapsed 50 gives "0:50" and "-2:30", and so does a drag at 0.25. Each
// text is rounded down by itself, so at 50.5 they read "0:50" and "-2:29". Without a duration the
// remaining text stays empty and is not painted.
MediaSeekBar::Labels MediaSeekBar::labels(double duration, double elapsed, std::optional<double> scrub) {
    const double shown = scrub ? duration * std::clamp(*scrub, 0.0, 1.0) : elapsed;
    Labels labels{MediaPlaybackState::formatTime(shown), {}};
    if (duration > 0)
        labels.remaining =
            QStringLiteral("-") + MediaPlaybackState::formatTime(std::max(duration - shown, 0.0));
    return labels;
}

double MediaSeekBar::elapsedNow() const {
    return playback_.extrapolatedElapsed(clock_());
}

QSize MediaSeekBar::sizeHint() const {
    return {160, static_cast<int>(kBarAreaHeight + kTimeRowSpacing) +
                     QFontMetrics(systemFont(kLabelPixels)).height()};
}

// Lets a narrow card squeeze the bar to 40 pixels; the height stays, since the time row needs it.
QSize MediaSeekBar::minimumSizeHint() const {
    return {40, sizeHint().height()};
}

void MediaSeekBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double duration = playback_.duration;
    const double elapsed = elapsedNow();
    const std::optional<double> scrub = scrubbing_ ? std::optional(scrubFraction_) : std::nullopt;
    const double fraction = playedFraction(duration, elapsed, scrub);
    const double width = this->width();
    const double h = barThickness();
    // Centred in its strip, so the bar thickens evenly up and down: its top lies at 3.75 when 4.5
    // thick and at 2.5 when 7 thick.
    const QRectF track(0, (kBarAreaHeight - h) / 2, width, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.16));
    painter.drawRoundedRect(track, h / 2, h / 2);
    if (duration > 0) {
        // At least as wide as it is thick, so the start of a track shows a round dot and not a
        // squeezed sliver. At 1% of 200 pixels the played part is 4.5 wide instead of 2.
        painter.setBrush(tint_);
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(std::max(fraction * width, h), h)), h / 2,
                                h / 2);
    }
    const Labels texts = labels(duration, elapsed, scrub);
    QFont font = systemFont(kLabelPixels, QFont::Medium);
    painter.setFont(font);
    painter.setPen(white(0.4));
    const QRectF row(0, kBarAreaHeight + kTimeRowSpacing, width, height() - kBarAreaHeight - kTimeRowSpacing);
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, texts.elapsed);
    if (!texts.remaining.isEmpty())
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, texts.remaining);
}

// Without a duration a point on the bar stands for no time, so scrubbing_ stays false and the move
// and release handlers ignore the gesture. On a bar of 300 pixels x = 75 gives 0.25; a pointer
// dragged past an end stays at 0 or 1.
void MediaSeekBar::scrubTo(double x) {
    if (!(playback_.duration > 0) || width() <= 0)
        return;
    scrubbing_ = true;
    scrubFraction_ = std::clamp(x / width(), 0.0, 1.0);
    update();
}

void MediaSeekBar::mousePressEvent(QMouseEvent* event) {
    // A press on the time row starts no drag; the base class ignores the event, which lets it go
    // on to the parent.
    if (event->button() != Qt::LeftButton || event->position().y() > kBarAreaHeight)
        return QWidget::mousePressEvent(event);
    scrubTo(event->position().x());
    // Covers a press that came without the pointer entering first; at rest barThickness() uses the
    // new end at once.
    thickness_.setEndValue(hovering_ || scrubbing_ ? 7.0 : 4.5);
}

void MediaSeekBar::mouseMoveEvent(QMouseEvent* event) {
    // scrubbing_ is asked too, so that a press which began on the time row does not turn into a
    // drag on its way.
    if (event->buttons() & Qt::LeftButton && scrubbing_)
        scrubTo(event->position().x());
}

void MediaSeekBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !scrubbing_)
        return;
    // The player gets one seek at release and none during the drag. Multiplying only now uses the
    // latest duration: 0.25 of 200 seconds is 50.
    const double position = playback_.duration * scrubFraction_;
    scrubbing_ = false;
    if (onSeek)
        onSeek(position);
    update();
}

void MediaSeekBar::enterEvent(QEnterEvent*) {
    hovering_ = true;
    thickness_.stop();
    thickness_.setStartValue(barThickness());
    thickness_.setEndValue(7.0);
    thickness_.start();
}

void MediaSeekBar::leaveEvent(QEvent*) {
    hovering_ = false;
    thickness_.stop();
    thickness_.setStartValue(barThickness());
    thickness_.setEndValue(scrubbing_ ? 7.0 : 4.5);
    thickness_.start();
}

void MediaSeekBar::showEvent(QShowEvent*) {
    updateTick();
}

void MediaSeekBar::hideEvent(QHideEvent*) {
    updateTick();
}

// Paused or hidden, nothing on the bar moves, so no timer runs. It has to be called whenever the
// state or the visibility changes.
void MediaSeekBar::updateTick() {
    if (playback_.isPlaying && isVisible())
        tick_.start();
    else
        tick_.stop();
}

// MARK: Marquee

MediaMarqueeText::MediaMarqueeText(const QFont& font, const QColor& color, double height, double gap,
                                   double speed, double dwell, QWidget* parent)
    : QWidget(parent), color_(color), height_(height), gap_(gap), speed_(speed), dwell_(dwell),
      began_(std::chrono::steady_clock::now()) {
    setFont(font);
    setFixedHeight(static_cast<int>(std::ceil(height)));
    // The width of the text is ignored by the layout; a long title scrolls instead of widening the
    // card.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Read whole, as a label is, whatever part of it is scrolled into view.
    AccessibleControls::setRole(this, QAccessible::StaticText);
}

void MediaMarqueeText::setText(const QString& text) {
    // The card sets its texts again on every refresh. Without this return a scrolling title would
    // jump back to its start each time.
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    textWidth_ = QFontMetricsF(font()).horizontalAdvance(text_);
    // Dropped so that strip() draws the new text at the next paint; the clock restarts so that it
    // begins at rest.
    strip_ = QImage();
    began_ = std::chrono::steady_clock::now();
    updateFrame();
    update();
}

// Allows one pixel of excess: in 100 pixels a text of 100.6 stands still and one of 101.5 scrolls.
bool MediaMarqueeText::overflows(double textWidth, double available) {
    return textWidth > available + 1;
}

// Rests for the dwell, then moves left by the text and the gap. A text of 200 with gap 28, speed
// 28 and dwell 2 loops in about 10.1 seconds: 0 at second 1, -84 at second 5 and -228 at the end.
// There the second copy stands where the first began, so the jump back to 0 is not seen.
double MediaMarqueeText::offset(double sinceBegan, double textWidth, double gap, double speed, double dwell) {
    // A speed of zero, below zero or NaN means no movement, and is caught before the division.
    if (!(speed > 0))
        return 0;
    const double loop = (textWidth + gap) / speed + dwell;
    if (!(loop > 0) || !std::isfinite(loop))
        return 0;
    const double t = std::fmod(sinceBegan, loop);
    const double x = t < std::max(dwell, 0.0) ? 0.0 : -(t - dwell) * speed;
    // Keeps the second copy from running past the start position.
    return std::max(x, -(textWidth + gap));
}

QSize MediaMarqueeText::sizeHint() const {
    return {static_cast<int>(std::ceil(textWidth_)), static_cast<int>(std::ceil(height_))};
}

QSize MediaMarqueeText::minimumSizeHint() const {
    return {0, static_cast<int>(std::ceil(height_))};
}

void MediaMarqueeText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(rect());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    // drawText() places text by its baseline. strip() uses the same formula, so the text keeps its
    // height when it changes between standing and scrolling.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    // A text that fits is drawn directly, without a layer and without faded edges.
    if (!overflows(textWidth_, width())) {
        painter.setPen(color_);
        painter.drawText(QPointF(0, baseline), text_);
        return;
    }
    const double x = shownOffset();
    // The clock's callback compares against this value and asks for a repaint only once the offset
    // differs.
    paintedOffset_ = x;
    // Drawn on a layer, then faded at both edges through the mask.
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The layer is kept between paints and made anew only when its size in device pixels changes.
    if (layer_.size() != pixels) {
        layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(ratio);
    }
    // The layer still holds the previous frame.
    layer_.fill(Qt::transparent);
    {
        // The block ends this painter before the layer is itself drawn onto the widget.
        QPainter text(&layer_);
        const QImage& copy = strip();
        text.drawImage(QPointF(x, 0), copy);
        // Follows one text and one gap behind the first copy, so it comes into view as the first
        // leaves.
        text.drawImage(QPointF(x + textWidth_ + gap_, 0), copy);
        // Keeps the drawn text only as far as the fill is opaque, so black here just means opaque
        // and its colour does not show. The fade takes 4% on the left and 6% on the right: 8 and
        // 12 pixels of 200.
        text.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, width(), 0);
        fade.setColorAt(0, Qt::transparent);
        fade.setColorAt(0.04, Qt::black);
        fade.setColorAt(0.94, Qt::black);
        fade.setColorAt(1.0, Qt::transparent);
        text.fillRect(rect(), fade);
    }
    painter.drawImage(QPointF(0, 0), layer_);
}

// Rounds to whole device pixels, which keeps the copied text sharp and makes the comparison with
// paintedOffset_ meaningful. At ratio 2 an offset of -10.3 becomes -10.5.
double MediaMarqueeText::shownOffset() const {
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    const double ratio = devicePixelRatioF();
    return std::round(offset(since, textWidth_, gap_, speed_, dwell_) * ratio) / ratio;
}

// Draws the text once and keeps it, so that a frame of the scroll copies pixels instead of laying
// out text. It is renewed after setText() and when the widget comes to a screen with another pixel
// ratio.
const QImage& MediaMarqueeText::strip() {
    const double ratio = devicePixelRatioF();
    if (strip_.isNull() || strip_.devicePixelRatio() != ratio) {
        // Text advances are fractional; the strip ends where the second copy begins.
        const QSize pixels(static_cast<int>(std::ceil(textWidth_ * ratio)) + 2,
                           static_cast<int>(std::ceil(height() * ratio)));
        strip_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        strip_.setDevicePixelRatio(ratio);
        strip_.fill(Qt::transparent);
        QPainter text(&strip_);
        text.setRenderHint(QPainter::TextAntialiasing);
        text.setFont(font());
        text.setPen(color_);
        const QFontMetricsF metrics(font());
        text.drawText(QPointF(0, (height() - metrics.height()) / 2 + metrics.ascent()), text_);
    }
    return strip_;
}

void MediaMarqueeText::resizeEvent(QResizeEvent*) {
    // The width decides whether the text overflows, so scrolling may have to begin or end.
    updateFrame();
}

void MediaMarqueeText::showEvent(QShowEvent*) {
    updateFrame();
}

void MediaMarqueeText::hideEvent(QHideEvent*) {
    updateFrame();
}

MediaMarqueeText::~MediaMarqueeText() {
    // The shared clock holds a callback that captures this object, so it must be gone before the
    // object is.
    MediaFrameClock::shared().unsubscribe(this);
}

bool MediaMarqueeText::isScrolling() const {
    return MediaFrameClock::shared().isSubscribed(this);
}

// Brings the subscription in line with visibility and overflow. Calling it again changes nothing
// when neither has changed. The interval comes to 34 ms in integers, as 33 would give slightly
// more than 30 frames a second.
void MediaMarqueeText::updateFrame() {
    MediaFrameClock& clock = MediaFrameClock::shared();
    if (!isVisible() || !overflows(textWidth_, width())) {
        clock.unsubscribe(this);
        return;
    }
    // At most 30 redraws a second, and only a shift of a whole device pixel is drawn: the
    // rest at each loop's start costs nothing.
    if (!clock.isSubscribed(this))
        clock.subscribe(this, 1000 / 30 + 1, [this] {
            if (shownOffset() != paintedOffset_)
                update();
        });
}

// MARK: Control button

MediaControlButton::MediaControlButton(const QString& systemImage, double size, QWidget* parent)
    : QAbstractButton(parent), symbol_(systemImage), size_(size) {
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, not taken by a click, as the panel's other buttons.
    setFocusPolicy(Qt::TabFocus);
    scale_.setDuration(250);
    scale_.setEasingCurve(QEasingCurve::OutBack);
    scale_.setStartValue(1.0);
    scale_.setEndValue(1.0);
    connect(&scale_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void MediaControlButton::setSymbol(const QString& systemImage) {
    // Stores the new name and compares it with the old one, so an unchanged symbol costs no
    // repaint.
    if (std::exchange(symbol_, systemImage) != systemImage)
        update();
}

void MediaControlButton::setActive(bool active, const QColor& tint) {
    active_ = active;
    tint_ = tint;
    update();
}

// The active tint wins over hovering; only an inactive button brightens under the pointer.
QColor MediaControlButton::symbolColor() const {
    return active_ ? tint_ : white(hovering_ ? 1.0 : 0.85);
}

QSize MediaControlButton::sizeHint() const {
    // Leaves room for the symbol at its hover scale of 1.12: size 22 needs 24.64 and gives 27.
    // Size 12 would give 16 and is raised to 20, which keeps small buttons easy to hit.
    const int side = std::max(20, static_cast<int>(std::ceil(size_ * 1.12)) + 2);
    return {side, side};
}

void MediaControlButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = scale_.state() == QAbstractAnimation::Running ? scale_.currentValue().toDouble()
                                                                       : scale_.endValue().toDouble();
    QRectF box(0, 0, size_ * scale, size_ * scale);
    box.moveCenter(QRectF(rect()).center());
    PanelSymbols::paint(painter, symbol_, box, symbolColor());
}

void MediaControlButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    scale_.stop();
    scale_.setStartValue(1.0);
    scale_.setEndValue(1.12);
    scale_.start();
    QAbstractButton::enterEvent(event);
}

void MediaControlButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    scale_.stop();
    scale_.setStartValue(1.12);
    scale_.setEndValue(1.0);
    scale_.start();
    QAbstractButton::leaveEvent(event);
}

// MARK: Card

MediaPlayerCard::MediaPlayerCard(MusicManager& manager, double artworkSize, QWidget* parent)
    : QWidget(parent), manager_(manager), artworkSize_(artworkSize) {
    setObjectName(QStringLiteral("mediaPlayerCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    pages_ = new QStackedLayout(this);
    pages_->setContentsMargins(0, 0, 0, 0);
    // The pages have to exist before the first refresh(), which writes into their widgets.
    disabledPage_ = buildDisabled();
    emptyPage_ = buildEmpty();
    playerPage_ = buildPlayer();
    pages_->addWidget(disabledPage_);
    pages_->addWidget(emptyPage_);
    pages_->addWidget(playerPage_);
    // Each of these signals leads to the same full refresh, so none needs to know which widgets it
    // touches. The loop works because they share one signature.
    for (auto signal : {&MusicManager::playbackChanged, &MusicManager::artworkTintChanged,
                        &MusicManager::sourceAppIconChanged, &MusicManager::settingsChanged,
                        &MusicManager::fallbackChanged, &MusicManager::systemVolumeChanged})
        connect(&manager_, signal, this, [this] { refresh(); });
    refresh();
}

// A title or an artist is enough for the player page. A state with neither shows the empty page,
// even while it plays.
MediaPlayerCard::Shown MediaPlayerCard::choose(bool mediaEnabled,
                                               const std::optional<MediaPlaybackState>& playback) {
    if (!mediaEnabled)
        return Shown::disabled;
    if (playback && (!playback->title.isEmpty() || !playback->artist.isEmpty()))
        return Shown::player;
    return Shown::empty;
}

// Artist "A" and album "B" give both, joined by a dash. An album named like the title, as with
// many singles, is left out, since the title is already shown above.
QString MediaPlayerCard::subtitle(const MediaPlaybackState& state) {
    if (!state.album.isEmpty() && state.album != state.title)
        return state.artist.isEmpty() ? state.album : state.artist + QStringLiteral(" \u2014 ") + state.album;
    return state.artist;
}

// Falls back from the app's name to its identifier and then to a fixed text.
QString MediaPlayerCard::sourceText(const MediaPlaybackState& state) {
    if (state.appName)
        return *state.appName;
    if (state.bundleIdentifier)
        return *state.bundleIdentifier;
    return QStringLiteral("Now Playing");
}

QString MediaPlayerCard::titleText(const MediaPlaybackState& state) {
    return state.title.isEmpty() ? QStringLiteral("Unknown title") : state.title;
}

// Keeps 250 pixels for the texts and controls. With an artwork size of 200, a card of 400 gives
// 150, one of 300 gives the minimum of 96 and one of 600 gives 200. The artwork size is applied
// last and wins even when it is below 96.
double MediaPlayerCard::artworkSide(double width, double artworkSize) {
    return std::min(std::max(width - 250, 96.0), artworkSize);
}

int MediaPlayerCard::stackSpacing(double width) {
    return width < 430 ? 12 : 16;
}

double MediaPlayerCard::artworkSide() const {
    return artworkSide(width(), artworkSize_);
}

int MediaPlayerCard::stackSpacing() const {
    return stackSpacing(width());
}

// Only builds; texts, tint and symbols are placeholders until refresh() fills them. Qt's parents
// own the widgets, so the plain member pointers last as long as their page.
QWidget* MediaPlayerCard::buildPlayer() {
    auto* page = new QWidget(this);
    playerStack_ = new QHBoxLayout(page);
    playerStack_->setContentsMargins(16, 16, 16, 16);
    artwork_ = new MediaCardArtwork(page);
    artwork_->setObjectName(QStringLiteral("mediaArtwork"));
    playerStack_->addWidget(artwork_, 0, Qt::AlignVCenter);

    auto* column = new QWidget(page);
    // A fixed height; the stretch below the subtitle takes up what the rows leave, holding the
    // texts at the top and the controls at the bottom.
    column->setFixedHeight(152);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);

    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(5);
    sourceIcon_ = new QLabel(column);
    sourceIcon_->setFixedSize(14, 14);
    source_ = plainLabel({}, systemFont(10, QFont::Medium), white(0.45), column);
    source_->setObjectName(QStringLiteral("mediaSource"));
    // A long app name is cut off here instead of widening the row.
    source_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    badge_ = plainLabel(QStringLiteral("script"), systemFont(8, QFont::DemiBold), white(0.4), column);
    badge_->setObjectName(QStringLiteral("mediaScriptBadge"));
    badge_->setContentsMargins(4, 1, 4, 1);
    // A style sheet's colour takes the place of the palette's, so the text colour is given again:
    // 102 of 255 is the 0.4 used above.
    badge_->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,255,255,26); border-radius: 6px; "
                                         "color: rgba(255,255,255,102); }"));
    visualizer_ = new MediaAudioVisualizer(false, Qt::white, 4, 11, 2, 2, column);
    sourceRow->addWidget(sourceIcon_);
    sourceRow->addWidget(source_, 1);
    sourceRow->addWidget(badge_);
    sourceRow->addStretch(0);
    sourceRow->addWidget(visualizer_);
    rows->addLayout(sourceRow);

    // Height 20, a gap of 28 between the copies, 28 pixels a second and a rest of 2 seconds at the
    // start of each loop.
    title_ = new MediaMarqueeText(systemFont(15, QFont::DemiBold), Qt::white, 20, 28, 28, 2.0, column);
    title_->setObjectName(QStringLiteral("mediaTitle"));
    subtitle_ = new MediaMarqueeText(systemFont(12), white(0.6), 16, 28, 28, 2.0, column);
    subtitle_->setObjectName(QStringLiteral("mediaSubtitle"));
    rows->addWidget(title_);
    rows->addWidget(subtitle_);
    rows->addStretch(1);
    rows->addSpacing(0);

    seekBar_ = new MediaSeekBar(column);
    seekBar_->onSeek = [this](double seconds) { manager_.seek(seconds); };
    rows->addWidget(seekBar_);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(0);
    transport->setContentsMargins(0, 2, 0, 2);
    shuffle_ = new MediaControlButton(QStringLiteral("shuffle"), 12, column);
    shuffle_->setObjectName(QStringLiteral("mediaShuffle"));
    previous_ = new MediaControlButton(QStringLiteral("backward.fill"), 15, column);
    previous_->setObjectName(QStringLiteral("mediaPrevious"));
    playPause_ = new MediaControlButton(QStringLiteral("play.fill"), 22, column);
    playPause_->setObjectName(QStringLiteral("mediaPlayPause"));
    playPause_->setFixedWidth(26);
    next_ = new MediaControlButton(QStringLiteral("forward.fill"), 15, column);
    next_->setObjectName(QStringLiteral("mediaNext"));
    repeat_ = new MediaControlButton(QStringLiteral("repeat"), 12, column);
    repeat_->setObjectName(QStringLiteral("mediaRepeat"));
    shuffle_->setAccessibleName(QStringLiteral("Shuffle"));
    previous_->setAccessibleName(QStringLiteral("Previous track"));
    // Only the first name; refresh() changes it along with the symbol, so that a screen reader
    // hears what a click will do.
    playPause_->setAccessibleName(QStringLiteral("Play"));
    next_->setAccessibleName(QStringLiteral("Next track"));
    repeat_->setAccessibleName(QStringLiteral("Repeat"));
    // The buttons only pass on the request; their own look changes in refresh(), once the manager
    // reports a new state.
    connect(shuffle_, &QAbstractButton::clicked, this, [this] { manager_.toggleShuffle(); });
    connect(previous_, &QAbstractButton::clicked, this, [this] { skip(false); });
    connect(playPause_, &QAbstractButton::clicked, this, [this] { manager_.togglePlayPause(); });
    connect(next_, &QAbstractButton::clicked, this, [this] { skip(true); });
    connect(repeat_, &QAbstractButton::clicked, this, [this] { manager_.cycleRepeatMode(); });
    auto* middle = new QHBoxLayout;
    middle->setSpacing(22);
    middle->addWidget(previous_);
    middle->addWidget(playPause_);
    middle->addWidget(next_);
    transport->addWidget(shuffle_);
    // Equal stretches on both sides centre the middle group. This relies on shuffle and repeat
    // having the same size.
    transport->addStretch(1);
    transport->addLayout(middle);
    transport->addStretch(1);
    transport->addWidget(repeat_);
    rows->addLayout(transport);

    auto* volumeRow = new QHBoxLayout;
    volumeRow->setSpacing(7);
    volume_ = new QSlider(Qt::Horizontal, column);
    volume_->setObjectName(QStringLiteral("mediaVolume"));
    volume_->setAccessibleName(QStringLiteral("Volume"));
    // Reached with Tab, as the panel's buttons; a click on the groove goes to that point.
    volume_->setFocusPolicy(Qt::TabFocus);
    // A slider counts in whole numbers, so 0 to 1000 stands for 0.0 to 1.0: 375 is a volume of
    // 0.375.
    volume_->setRange(0, 1000);
    volume_->setFixedHeight(14);
    // valueChanged is also sent when the code sets the value, which is why refresh() blocks the
    // signal around its own change.
    connect(volume_, &QSlider::valueChanged, this,
            [this](int value) { manager_.setSystemVolume(static_cast<double>(value) / 1000.0); });
    volumeRow->addWidget(new SymbolView(QStringLiteral("speaker.fill"), 9, white(0.4), column));
    volumeRow->addWidget(volume_, 1);
    volumeRow->addWidget(new SymbolView(QStringLiteral("speaker.wave.3.fill"), 9, white(0.4), column));
    rows->addLayout(volumeRow);

    playerStack_->addWidget(column, 1, Qt::AlignVCenter);
    return page;
}

// The negative margin lets the 10 pixel knob stand out over the 3 pixel groove. The tint is
// written with its alpha first, the order Qt style sheets read for eight digits.
QString MediaPlayerCard::volumeStyle(const QColor& tint) {
    // A mini slider: a thin track filled with the tint up to a small round knob.
    return QStringLiteral("QSlider::groove:horizontal { height: 3px; border-radius: 1px; "
                          "background: rgba(255, 255, 255, 46); }"
                          "QSlider::sub-page:horizontal { height: 3px; border-radius: 1px; background: %1; }"
                          "QSlider::handle:horizontal { width: 10px; height: 10px; margin: -4px 0; "
                          "border-radius: 5px; background: white; }")
        .arg(tint.name(QColor::HexArgb));
}

QWidget* MediaPlayerCard::buildEmpty() {
    auto* page = new QWidget(this);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);
    stack->addStretch(1);
    stack->addWidget(new SymbolView(QStringLiteral("music.note"), 30, white(0.3), page), 0, Qt::AlignHCenter);
    stack->addWidget(plainLabel(tr("Nothing playing"), systemFont(13, QFont::DemiBold), white(0.8), page), 0,
                     Qt::AlignHCenter);
    auto* hint = plainLabel(tr("Play something in a music player, Spotify, or your browser"), systemFont(11),
                            white(0.6), page);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    stack->addWidget(hint);
    // Kept as a member because refresh() shows or hides it, depending on whether the transport is
    // available.
    adapterHint_ = plainLabel(tr("Media adapter not bundled \u2014 only Spotify will be detected"),
                              systemFont(10), QColor(255, 149, 0), page);
    adapterHint_->setObjectName(QStringLiteral("mediaAdapterHint"));
    adapterHint_->setAlignment(Qt::AlignHCenter);
    adapterHint_->setWordWrap(true);
    stack->addWidget(adapterHint_);
    stack->addStretch(1);
    return page;
}

QWidget* MediaPlayerCard::buildDisabled() {
    auto* page = new QWidget(this);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    stack->addStretch(1);
    stack->addWidget(new SymbolView(QStringLiteral("play.slash"), 26, white(0.3), page), 0, Qt::AlignHCenter);
    stack->addWidget(
        plainLabel(tr("Media controls are off"), systemFont(13, QFont::DemiBold), white(0.8), page), 0,
        Qt::AlignHCenter);
    auto* enable = new QPushButton(tr("Enable"), page);
    enable->setObjectName(QStringLiteral("mediaEnable"));
    enable->setCursor(Qt::PointingHandCursor);
    enable->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255,255,255,51); color: white; border: none; "
                       "border-radius: 6px; padding: 3px 12px; font-size: 11px; }"
                       "QPushButton:pressed { background: rgba(255,255,255,80); }"));
    // The click does not change the page itself; that happens in refresh(), once the manager
    // signals and reports media as enabled.
    connect(enable, &QPushButton::clicked, this, [this] { manager_.setMediaEnabled(true); });
    stack->addWidget(enable, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return page;
}

// The two ways out use different words for the same command: a space for the script players, an
// underscore for the transport. MediaMprisPlayers::tell() compares the text exactly and drops a
// word it does not know.
void MediaPlayerCard::skip(bool forward) {
    if (manager_.usingScriptFallback())
        manager_.scriptPlayers().tell(forward ? QStringLiteral("next track")
                                              : QStringLiteral("previous track"));
    else
        manager_.transport().send(forward ? QStringLiteral("next_track") : QStringLiteral("previous_track"));
}

// Reads everything from the manager again instead of tracking what changed. Repeating it is cheap
// where it matters: unchanged texts and symbols return early, and the style sheet is compared
// first.
void MediaPlayerCard::refresh() {
    const std::optional<MediaPlaybackState>& playback = manager_.playback();
    shown_ = choose(manager_.mediaEnabled(), playback);
    const QColor tint = manager_.artworkTint();
    switch (shown_) {
    case Shown::disabled:
        pages_->setCurrentWidget(disabledPage_);
        break;
    case Shown::empty:
        adapterHint_->setVisible(!manager_.transport().isAvailable());
        pages_->setCurrentWidget(emptyPage_);
        break;
    case Shown::player: {
        // Holds a value here, since choose() picks the player page only for a state that is
        // present.
        const MediaPlaybackState& state = *playback;
        artwork_->show(state.artworkImage, tint, state.isPlaying);
        const QIcon& icon = manager_.sourceAppIcon();
        sourceIcon_->setVisible(!icon.isNull());
        // The pixel ratio is passed along so that the 14 pixel icon stays sharp on a dense screen.
        if (!icon.isNull())
            sourceIcon_->setPixmap(icon.pixmap(QSize(14, 14), devicePixelRatioF()));
        source_->setText(sourceText(state));
        badge_->setVisible(manager_.usingScriptFallback());
        visualizer_->setPlaying(state.isPlaying);
        visualizer_->setTint(tint);
        title_->setText(titleText(state));
        subtitle_->setText(subtitle(state));
        seekBar_->setTint(tint);
        seekBar_->setPlayback(state);
        shuffle_->setActive(state.shuffleMode != MediaPlaybackState::ShuffleMode::off, tint);
        playPause_->setSymbol(state.isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
        playPause_->setAccessibleName(state.isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"));
        repeat_->setSymbol(state.repeatMode == MediaPlaybackState::RepeatMode::one
                               ? QStringLiteral("repeat.1")
                               : QStringLiteral("repeat"));
        repeat_->setActive(state.repeatMode != MediaPlaybackState::RepeatMode::off, tint);
        {
            // Without the block this would count as a move by the user and send a rounded volume
            // back: 0.3337 becomes 334 and returns as 0.334.
            const QSignalBlocker block(volume_);
            volume_->setValue(static_cast<int>(std::lround(manager_.systemVolume() * 1000)));
        }
        // Setting a style sheet makes Qt parse it and style the slider again, so it is done only
        // for a new tint. The empty check covers the first pass, when the tint may equal the
        // stored one by chance.
        if (std::exchange(volumeTint_, tint) != tint || volume_->styleSheet().isEmpty())
            volume_->setStyleSheet(volumeStyle(tint));
        pages_->setCurrentWidget(playerPage_);
        break;
    }
    }
    applyGeometry();
    // The card's own background takes its tint from the manager at paint time, so it has to be
    // repainted too.
    update();
}

// Both values hang on the card's width, so this runs after a resize as well as after a refresh. Up
// to an artwork size of 200, a width of 500 gives a cover of 200 and spacing 16; a width of 400
// gives 150 and 12.
void MediaPlayerCard::applyGeometry() {
    const int side = static_cast<int>(std::lround(artworkSide()));
    artwork_->setFixedSize(side, side);
    playerStack_->setSpacing(stackSpacing());
}

void MediaPlayerCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Runs from corner to corner, from the cover's tint at 0.16 to a faint white.
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, withAlpha(manager_.artworkTint(), 0.16));
    fill.setColorAt(1, white(0.04));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 18, 18);
}

void MediaPlayerCard::resizeEvent(QResizeEvent* event) {
    applyGeometry();
    QWidget::resizeEvent(event);
}

void MediaPlayerCard::showEvent(QShowEvent* event) {
    // The volume may have been changed elsewhere while the card was hidden, so it is read again
    // each time the card is shown.
    manager_.readSystemVolume();
    QWidget::showEvent(event);
}

} // namespace kyrozand
