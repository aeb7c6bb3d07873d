/*
 * Shows the current track in two small widgets that appear and leave by animation. Signals from
 * the manager lead to refresh(), which compares what should show with what does and starts appear_
 * forwards or backwards. While leaving_ is set, a wing keeps its size and goes on painting, and
 * the finished handler then hides it. The left wing paints itself from opacity_ and appearance_;
 * the right one passes its transition on to the visualizer it holds.
 */
#include "Features/Media/MediaClosedWings.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "Features/Media/MediaAudioVisualizer.h"
#include "Features/Media/MusicManager.h"
#include "Panel/PanelForeground.h"
#include "Panel/PanelSymbols.h"

namespace kyrozand {
namespace {

constexpr int kThumbnail = 19;
constexpr int kLeftLeading = 7;
constexpr int kRightTrailing = 9;

// Runs `animation` from where it stands to `target` over 0.25 s.
void animateTo(QVariantAnimation& animation, double from, double target) {
    animation.stop();
    // Callers pass the value now on screen as `from`, so an animation turned round halfway goes on
    // from there without a jump.
    animation.setStartValue(from);
    animation.setEndValue(target);
    animation.start();
}

// Both wings need a player that says what it plays.
bool hasShowablePlayback(const MusicManager& manager) {
    const auto& playback = manager.playback();
    // One of title and artist is enough: a track with an artist but no title still shows.
    return manager.mediaEnabled() && playback && !(playback->title.isEmpty() && playback->artist.isEmpty());
}

} // namespace

MediaClosedWingLeft::MediaClosedWingLeft(MusicManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager) {
    // Mouse events go through to whatever lies beneath the wing.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fade_.setDuration(250);
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    appear_.setDuration(250);
    appear_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&appear_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        appearance_ = value.toDouble();
        update();
    });
    connect(&appear_, &QVariantAnimation::finished, this, [this] {
        // The end of an appearance gets here too; only a departure has leaving_ set. A stop()
        // before the end does not emit finished, so a wing called back halfway is not hidden.
        if (!std::exchange(leaving_, false))
            return;
        shownArtwork_.reset();
        hide();
        updateGeometry();
    });
    connect(&manager_, &MusicManager::playbackChanged, this, &MediaClosedWingLeft::refresh);
    // The icon has no say in whether the wing shows or how large it is, so a repaint is enough.
    connect(&manager_, &MusicManager::sourceAppIconChanged, this, qOverload<>(&QWidget::update));
    connect(&manager_, &MusicManager::settingsChanged, this, &MediaClosedWingLeft::refresh);
    wasPlaying_ = manager_.playback() && manager_.playback()->isPlaying;
    // Set directly, without a fade, so that the first paint already has the right strength: full
    // while playing, 0.55 otherwise.
    opacity_ = wasPlaying_ ? 1.0 : 0.55;
    setVisible(showsContent());
}

bool MediaClosedWingLeft::showsContent() const {
    return hasShowablePlayback(manager_);
}

// Picks the best picture at hand: the cover if there is one and it is not null, then the player's
// icon, then a music note.
MediaClosedWingLeft::Thumbnail MediaClosedWingLeft::thumbnail() const {
    const auto& playback = manager_.playback();
    if (playback && playback->artworkImage && !playback->artworkImage->isNull())
        return Thumbnail::artwork;
    if (!manager_.sourceAppIcon().isNull())
        return Thumbnail::appIcon;
    return Thumbnail::placeholder;
}

QSize MediaClosedWingLeft::sizeHint() const {
    // With content that is 7 + 19 = 26 wide and 19 high. Counting leaving_ keeps the room until
    // the fade has ended, so the neighbours do not move in under a wing still being drawn.
    return showsContent() || leaving_ ? QSize(kLeftLeading + kThumbnail, kThumbnail) : QSize(0, 0);
}

void MediaClosedWingLeft::refresh() {
    const bool show = showsContent();
    // A wing on its way out is not hidden yet, so leaving_ is asked as well; otherwise a track
    // that returns within the 0.25 s would still be faded away.
    if (show && (isHidden() || leaving_)) {
        leaving_ = false;
        animateTo(appear_, isHidden() ? 0.0 : appearance_, 1.0);
        if (isHidden()) {
            setVisible(true);
            updateGeometry();
        }
    } else if (!show && !isHidden() && !leaving_) {
        leaving_ = true;
        animateTo(appear_, appearance_, 0.0);
    }
    const bool playing = manager_.playback() && manager_.playback()->isPlaying;
    // Other changes of playback come here too; only a switch between playing and not playing
    // starts the fade, from the opacity reached so far.
    if (playing != wasPlaying_) {
        wasPlaying_ = playing;
        fade_.stop();
        fade_.setStartValue(opacity_);
        fade_.setEndValue(playing ? 1.0 : 0.55);
        fade_.start();
    }
    update();
}

void MediaClosedWingLeft::paintEvent(QPaintEvent*) {
    // What is drawn is noted at each paint with content. Once the content has gone, the manager
    // may have no playback to ask, and the wing is drawn from these notes until it is hidden.
    if (showsContent()) {
        shownKind_ = thumbnail();
        shownArtwork_ = manager_.playback()->artworkImage;
    } else if (!leaving_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(kLeftLeading, (height() - kThumbnail) / 2.0, kThumbnail, kThumbnail);
    // Comes in growing from 0.6 about its centre while fading in.
    const double scale = 0.6 + 0.4 * appearance_;
    // Moving the centre to the origin, scaling and moving back keeps the centre in place; scaling
    // alone would grow the picture from the widget's corner.
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());
    // The two fades multiply: a paused track (0.55) halfway through appearing (0.5) is drawn at
    // 0.275.
    painter.setOpacity(opacity_ * appearance_);
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    painter.setClipPath(clip);
    switch (shownKind_) {
    case Thumbnail::artwork: {
        if (!shownArtwork_)
            break;
        const QImage& image = *shownArtwork_;
        // Fills the square; what sticks out is cut off by the rounded clip.
        QSizeF source = image.size();
        // Takes the largest centred square: a 640 by 480 cover gives side 480, starting at x = 80,
        // y = 0.
        const double side = std::min(source.width(), source.height());
        const QRectF cropped((source.width() - side) / 2, (source.height() - side) / 2, side, side);
        painter.drawImage(box, image, cropped);
        break;
    }
    case Thumbnail::appIcon:
        manager_.sourceAppIcon().paint(&painter, box.toRect());
        break;
    case Thumbnail::placeholder:
        painter.fillRect(box, PanelForeground::tint(*this, 0.1));
        PanelSymbols::paint(painter, QStringLiteral("music.note"),
                            QRectF(box.center() - QPointF(4.5, 4.5), QSizeF(9, 9)),
                            PanelForeground::at(*this, 0.5));
        break;
    }
}

MediaClosedWingRight::MediaClosedWingRight(MusicManager& manager, QWidget* parent)
    : QWidget(parent), manager_(manager),
      visualizer_(new MediaAudioVisualizer(true, manager.artworkTint(), 4, 13, 2.5, 2.5, this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, kRightTrailing, 0);
    layout->addWidget(visualizer_, 0, Qt::AlignVCenter);
    appear_.setDuration(250);
    appear_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&appear_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The visualizer does the painting, so it is handed the scale and the opacity: halfway,
        // 0.8 and 0.5.
        const double v = value.toDouble();
        visualizer_->setTransition(0.6 + 0.4 * v, v);
    });
    connect(&appear_, &QVariantAnimation::finished, this, [this] {
        if (!std::exchange(leaving_, false))
            return;
        hide();
        updateGeometry();
    });
    connect(&manager_, &MusicManager::playbackChanged, this, &MediaClosedWingRight::refresh);
    connect(&manager_, &MusicManager::settingsChanged, this, &MediaClosedWingRight::refresh);
    connect(&manager_, &MusicManager::artworkTintChanged, this,
            [this] { visualizer_->setTint(manager_.artworkTint()); });
    setVisible(showsContent());
}

bool MediaClosedWingRight::showsContent() const {
    // Unlike the left wing, this one also leaves on pause. The first test has to stay first: it
    // makes sure there is a playback before isPlaying is read.
    return hasShowablePlayback(manager_) && manager_.showVisualizer() && manager_.playback()->isPlaying;
}

QSize MediaClosedWingRight::sizeHint() const {
    if (!showsContent() && !leaving_)
        return {0, 0};
    const QSize bars = visualizer_->sizeHint();
    return {bars.width() + kRightTrailing, bars.height()};
}

void MediaClosedWingRight::refresh() {
    const bool show = showsContent();
    // No field keeps the progress here, so it is read from the running animation, and before
    // animateTo() stops it. At rest the wing is either fully gone or fully there.
    const double now = appear_.state() == QAbstractAnimation::Running ? appear_.currentValue().toDouble()
                                                                      : (isHidden() ? 0.0 : 1.0);
    if (show && (isHidden() || leaving_)) {
        leaving_ = false;
        animateTo(appear_, now, 1.0);
        if (isHidden()) {
            setVisible(true);
            updateGeometry();
        }
    } else if (!show && !isHidden() && !leaving_) {
        leaving_ = true;
        animateTo(appear_, now, 0.0);
    }
}

} // namespace kyrozand
