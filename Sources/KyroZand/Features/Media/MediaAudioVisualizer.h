#pragma once

// A few bars that move while a track plays. They are a function of time alone: nothing
// listens to the audio. The timer runs only while playing and shown.

#include "Features/Media/MediaCapsulePictures.h"

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QPainter;

namespace kyrozand {

class MediaAudioVisualizer final : public QWidget {
    Q_OBJECT
public:
    MediaAudioVisualizer(bool isPlaying, QColor tint, int barCount, double maxBarHeight, double barWidth,
                         double spacing, QWidget* parent = nullptr);
    ~MediaAudioVisualizer() override;
    // The bars redraw at most this often (about 20 times a second).
    static constexpr int kFrameIntervalMs = 50;

    void setPlaying(bool playing);
    void setTint(const QColor& tint);
    // Drawn scaled about the centre and faded, while the view comes or goes.
    void setTransition(double scale, double opacity);
    [[nodiscard]] bool isPlaying() const { return playing_; }
    [[nodiscard]] bool isAnimating() const;
    // Whether its frames are sent by the frame thread rather than painted on this one.
    [[nodiscard]] bool sendsFromItsOwnThread() const;
    [[nodiscard]] QSizeF contentSize() const;

    // The height of bar `index` at `time` (seconds since 2001-01-01 UTC), or at rest.
    [[nodiscard]] static double barHeight(int index, std::optional<double> time, double maxBarHeight);
    // Bar `index`, `height` high, in a row whose first bar starts at `origin.x()` and whose
    // middle is at `origin.y()`.
    [[nodiscard]] static QRectF barRect(QPointF origin, int index, double barWidth, double spacing, double height);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();
    void paintBars(QPainter& painter);
    // The first bar's left edge and the row's middle, in this view.
    [[nodiscard]] QPointF barsOrigin() const;
    // A frame of the moving bars, drawn over the kept backdrop into the window's image
    // and sent at once, without Qt's repaint of the layers beneath. False when there is
    // no backdrop that still holds; the frame is then repainted the usual way.
    bool paintFrameDirectly();
    void keepBackdrop(const QPainter& painter, const QPaintEvent& event);
    // Whether the kept backdrop is still what lies under the view in its window's image.
    [[nodiscard]] bool backdropHolds() const;
    // Whether the frames as they are now could be sent from the frame thread: moving at
    // full size, in full view.
    [[nodiscard]] bool framesCanLeaveTheMainThread() const;
    // Hands the frames to the frame thread, which sends them without waking this one;
    // false when it cannot take them.
    bool handOver();
    // Whether a later sibling of this view or of a view holding it overlaps it (drawn
    // over the bars), or a view holding it draws through an effect.
    [[nodiscard]] bool coveredFromAbove() const;
    // Fills `bar` (in this widget's coordinates) from a picture of its capsule.
    void drawCapsule(QPainter& painter, const QRectF& bar);

    bool playing_;
    QColor tint_;
    int barCount_;
    double maxBarHeight_;
    double barWidth_;
    double spacing_;
    double scale_ = 1;
    double opacity_ = 1;
    // 1 while moving, 0 at rest; eases between the two over 0.3 s when playing changes.
    double motion_;
    QVariantAnimation motionChange_;
    MediaCapsulePictures capsules_;
    // What the views beneath left under the bars in the window's image, kept from the
    // last time Qt painted this whole view there. Each frame of the bars is otherwise a
    // repaint of every layer under them, each with its own painter, on top of Qt's
    // bookkeeping: most of a frame's cost in the closed panel, 20 times a second. Any
    // change beneath repaints this view too, which takes a new backdrop.
    struct Backdrop {
        QImage pixels;
        const QPaintDevice* device = nullptr;
        QRect area;         // in the window
        QRect devicePixels; // the same, in the window's image
        QSize storeSize;
        bool refused = false; // the frame thread could not take frames over it
    };
    Backdrop backdrop_;
};

} // namespace kyrozand
