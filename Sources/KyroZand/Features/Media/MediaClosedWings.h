#pragma once

// What plays, beside the closed panel: the cover on the left, moving bars on the right
// while the track plays. A wing with nothing to show hides itself and takes no room.

#include <QVariantAnimation>
#include <QWidget>

namespace kyrozand {

class MediaAudioVisualizer;
class MusicManager;

class MediaClosedWingLeft final : public QWidget {
    Q_OBJECT
public:
    explicit MediaClosedWingLeft(MusicManager& manager, QWidget* parent = nullptr);

    enum class Thumbnail { artwork, appIcon, placeholder };
    [[nodiscard]] bool showsContent() const;
    [[nodiscard]] Thumbnail thumbnail() const;
    [[nodiscard]] double contentOpacity() const { return opacity_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    MusicManager& manager_;
    QVariantAnimation fade_;
    QVariantAnimation appear_;
    double opacity_ = 1;
    double appearance_ = 1;
    bool wasPlaying_ = false;
};

class MediaClosedWingRight final : public QWidget {
    Q_OBJECT
public:
    explicit MediaClosedWingRight(MusicManager& manager, QWidget* parent = nullptr);

    [[nodiscard]] bool showsContent() const;
    [[nodiscard]] MediaAudioVisualizer& visualizer() const { return *visualizer_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void refresh();

    MusicManager& manager_;
    MediaAudioVisualizer* visualizer_;
};

} // namespace kyrozand
