#pragma once

// The now-playing card of the open panel and of the workspace's media item: cover,
// player, scrolling title and subtitle, seek bar, transport buttons and volume; an
// empty state when nothing plays and a disabled state when media is switched off. It
// keeps nothing of its own: every redraw reads the media manager.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "Features/Media/MediaPlaybackState.h"

class QLabel;
class QPushButton;
class QSlider;
class QStackedLayout;
class QHBoxLayout;

namespace kyrozand {

class MediaAudioVisualizer;
class MediaCardArtwork;
class MusicManager;

// How far the track has played, moving on between updates while it plays; a press or
// drag picks a position that is handed on once, at release.
class MediaSeekBar final : public QWidget {
    Q_OBJECT
public:
    struct Labels {
        QString elapsed;
        QString remaining; // empty without a duration
    };

    explicit MediaSeekBar(QWidget* parent = nullptr);

    void setPlayback(const MediaPlaybackState& playback);
    void setTint(const QColor& tint);
    // Seconds since 1970; the system clock unless a test sets another.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // Called once per drag, at its release, with the chosen position in seconds.
    std::function<void(double seconds)> onSeek;

    [[nodiscard]] bool isScrubbing() const { return scrubbing_; }
    [[nodiscard]] bool isTicking() const { return tick_.isActive(); }
    [[nodiscard]] double barThickness() const;

    // The played part 0…1 of a track of `duration` at `elapsed`, or at the dragged place.
    [[nodiscard]] static double playedFraction(double duration, double elapsed, std::optional<double> scrub);
    [[nodiscard]] static Labels labels(double duration, double elapsed, std::optional<double> scrub);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scrubTo(double x);
    void updateTick();
    [[nodiscard]] double elapsedNow() const;

    MediaPlaybackState playback_;
    QColor tint_;
    std::function<double()> clock_;
    bool scrubbing_ = false;
    double scrubFraction_ = 0;
    bool hovering_ = false;
    QVariantAnimation thickness_;
    QTimer tick_;
};

// One line of text that scrolls right to left in a loop, resting at the start of
// each loop, when it is wider than its room; a text that fits stands still.
class MediaMarqueeText final : public QWidget {
    Q_OBJECT
public:
    MediaMarqueeText(const QFont& font, const QColor& color, double height, double gap, double speed,
                     double dwell, QWidget* parent = nullptr);
    ~MediaMarqueeText() override;

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] bool isScrolling() const;
    [[nodiscard]] double textWidth() const { return textWidth_; }

    // Whether a text this wide scrolls in `available` (one point of tolerance).
    [[nodiscard]] static bool overflows(double textWidth, double available);
    // The shift of the text `sinceBegan` seconds into its scrolling.
    [[nodiscard]] static double offset(double sinceBegan, double textWidth, double gap, double speed,
                                       double dwell);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFrame();
    // The shift now, whole device pixels.
    [[nodiscard]] double shownOffset() const;
    // The text drawn once, one copy plus the gap; each frame only moves it.
    const QImage& strip();

    QString text_;
    QColor color_;
    QImage strip_;
    QImage layer_;
    double paintedOffset_ = 1;
    double height_;
    double gap_;
    double speed_;
    double dwell_;
    double textWidth_ = 0;
    std::chrono::steady_clock::time_point began_;
};

// A symbol button of the transport row: white (brighter while hovered) or, when
// active, in the tint; grows a little under the pointer.
class MediaControlButton final : public QAbstractButton {
    Q_OBJECT
public:
    MediaControlButton(const QString& systemImage, double size, QWidget* parent = nullptr);

    void setSymbol(const QString& systemImage);
    void setActive(bool active, const QColor& tint);
    [[nodiscard]] const QString& symbol() const { return symbol_; }
    [[nodiscard]] bool isActive() const { return active_; }
    // The colour the symbol is drawn in now.
    [[nodiscard]] QColor symbolColor() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    double size_;
    bool active_ = false;
    QColor tint_ = Qt::white;
    bool hovering_ = false;
    QVariantAnimation scale_;
};

class MediaPlayerCard final : public QWidget {
    Q_OBJECT
public:
    enum class Shown { disabled, empty, player };

    MediaPlayerCard(MusicManager& manager, double artworkSize, QWidget* parent = nullptr);

    [[nodiscard]] Shown shown() const { return shown_; }
    [[nodiscard]] double artworkSide() const;
    [[nodiscard]] int stackSpacing() const;

    [[nodiscard]] static Shown choose(bool mediaEnabled, const std::optional<MediaPlaybackState>& playback);
    [[nodiscard]] static QString subtitle(const MediaPlaybackState& state);
    [[nodiscard]] static QString sourceText(const MediaPlaybackState& state);
    [[nodiscard]] static QString titleText(const MediaPlaybackState& state);
    [[nodiscard]] static double artworkSide(double width, double artworkSize);
    [[nodiscard]] static int stackSpacing(double width);
    // The volume slider's look, tinted with the artwork's colour.
    [[nodiscard]] static QString volumeStyle(const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildPlayer();
    QWidget* buildEmpty();
    QWidget* buildDisabled();
    void refresh();
    void applyGeometry();
    void skip(bool forward);

    MusicManager& manager_;
    double artworkSize_;
    Shown shown_ = Shown::empty;
    QStackedLayout* pages_ = nullptr;
    QWidget* disabledPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* playerPage_ = nullptr;
    QHBoxLayout* playerStack_ = nullptr;
    MediaCardArtwork* artwork_ = nullptr;
    QLabel* sourceIcon_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* badge_ = nullptr;
    MediaAudioVisualizer* visualizer_ = nullptr;
    MediaMarqueeText* title_ = nullptr;
    MediaMarqueeText* subtitle_ = nullptr;
    MediaSeekBar* seekBar_ = nullptr;
    MediaControlButton* shuffle_ = nullptr;
    MediaControlButton* previous_ = nullptr;
    MediaControlButton* playPause_ = nullptr;
    MediaControlButton* next_ = nullptr;
    MediaControlButton* repeat_ = nullptr;
    QSlider* volume_ = nullptr;
    QColor volumeTint_;
    QLabel* adapterHint_ = nullptr;
};

} // namespace kyrozand
