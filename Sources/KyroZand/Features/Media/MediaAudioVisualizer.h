#pragma once

// A few bars that move while a track plays. They are a function of time alone: nothing
// listens to the audio. The timer runs only while playing and shown.

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <unordered_map>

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
    [[nodiscard]] QSizeF contentSize() const;

    // The height of bar `index` at `time` (seconds since 2001-01-01 UTC), or at rest.
    [[nodiscard]] static double barHeight(int index, std::optional<double> time, double maxBarHeight);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();
    void paintBars(QPainter& painter);
    // A frame of the moving bars, drawn over the kept backdrop into the window's image
    // and sent at once, without Qt's repaint of the layers beneath. False when there is
    // no backdrop that still holds; the frame is then repainted the usual way.
    bool paintFrameDirectly();
    void keepBackdrop(const QPainter& painter, const QPaintEvent& event);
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
    // Pictures of one capsule, in device pixels, by height and by where the capsule
    // starts within a pixel (both in eighths of a pixel). Filling four rounded shapes
    // with smoothed edges was most of the bars' own painting, 20 times a second; copying
    // a picture of a few pixels costs next to nothing. They stay while the tint and the
    // pixel ratio do: about a hundred, of a few pixels each, at most.
    std::unordered_map<std::uint32_t, QImage> capsules_;
    double capsuleRatio_ = 0;
    // What the views beneath left under the bars in the window's image, kept from the
    // last time Qt painted this whole view there. Each frame of the bars is otherwise a
    // repaint of every layer under them, each with its own painter, on top of Qt's
    // bookkeeping: most of a frame's cost in the closed panel, 20 times a second. Any
    // change beneath repaints this view too, which takes a new backdrop.
    struct Backdrop {
        QImage pixels;
        const QPaintDevice* device = nullptr;
        QRect area; // in the window
        QSize storeSize;
    };
    Backdrop backdrop_;
};

} // namespace kyrozand
