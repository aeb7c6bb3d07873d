#pragma once

// A few bars that move while a track plays. They are a function of time alone: nothing
// listens to the audio. The timer runs only while playing and shown.

#include <QColor>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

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
};

} // namespace kyrozand
