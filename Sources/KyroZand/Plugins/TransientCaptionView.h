#pragma once

// The card of a plugin's floating caption: symbol, title and a spinner while work is
// in progress, up to three lines of text ("Listening…" while there is none) and a
// dimmed detail line, on a dark translucent rounded card.

#include <QWidget>

#include "zand/PluginTransientCaption.h"

class QLabel;
class QTimer;

namespace kyrozand {

class TransientCaptionView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumTextLines = 3;

    explicit TransientCaptionView(zand::PluginTransientCaption caption, QWidget* parent = nullptr);

    [[nodiscard]] const zand::PluginTransientCaption& caption() const { return caption_; }
    // The text as it shows: at most three lines, the last one cut with an ellipsis.
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] int shownTextLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitText();

    zand::PluginTransientCaption caption_;
    QLabel* text_ = nullptr;
    QString fullText_;
    int lines_ = 0;
};

} // namespace kyrozand
