#pragma once

// What plays, beside the closed panel: the cover on the left, moving bars on the right
// while the track plays. A wing with nothing to show hides itself and takes no room.

#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

namespace kyrozand {

class MediaAudioVisualizer;
class MusicManager;

// Wings come in growing from 0.6 of their size while fading in, and leave the same way
// back; a wing that is leaving still takes its room until it has gone.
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
    bool leaving_ = false;
    // What was drawn last, drawn on while the wing leaves.
    Thumbnail shownKind_ = Thumbnail::placeholder;
    std::shared_ptr<const QImage> shownArtwork_;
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
    QVariantAnimation appear_;
    bool leaving_ = false;
};

} // namespace kyrozand
