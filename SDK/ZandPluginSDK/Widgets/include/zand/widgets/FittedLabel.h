#pragma once

// Outside text (a plugin's name, a dashboard value) shown as typed, within a number of
// lines: it wraps at word boundaries, breaks a word longer than a line anywhere, and
// where it needs more lines than it has, its last line ends with an ellipsis. A line
// is never clipped in half. The whole text is the tooltip and the accessible name, so
// what is cut on screen can still be read.

#include <QFont>
#include <QLabel>
#include <QStringList>

#include <array>

namespace zand {

class FittedLabel final : public QLabel {
    Q_OBJECT
public:
    // One line.
    explicit FittedLabel(const QString& text, QWidget* parent = nullptr);
    // `maximumLines` 0: as many lines as the text needs at the width it gets.
    FittedLabel(const QString& text, int maximumLines, QWidget* parent = nullptr);

    // The whole text; `text()` is what fits.
    [[nodiscard]] const QString& fullText() const { return full_; }
    void setFullText(const QString& text);
    [[nodiscard]] int maximumLines() const { return maximumLines_; }
    // Whether some of the text is not on screen.
    [[nodiscard]] bool isCut() const { return cut_; }

    // The lines `text` takes in `font` at `width` pixels, at most `maximumLines` (0: no
    // limit), the last one elided when the text goes on.
    [[nodiscard]] static QStringList lines(const QString& text, const QFont& font, int width,
                                           int maximumLines);

    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    [[nodiscard]] int roomFor(int width) const;
    // `lines` of the whole text at `room`, kept: while a layout settles it asks the same
    // label its height for the same width many times, and a dashboard that changes one
    // label's text has every label up to the window asked again. Shaping text is what
    // that costs, so each text is shaped once per width and font.
    [[nodiscard]] const QStringList& fittedLines(int room) const;
    [[nodiscard]] qreal naturalWidth() const;

    struct Fitted {
        QString text;
        QFont font;
        int room = -1;
        QStringList lines;
    };
    // The label's own width and the last other one asked about.
    mutable std::array<Fitted, 2> fitted_;
    mutable std::size_t nextFitted_ = 0;
    mutable QString naturalText_;
    mutable QFont naturalFont_;
    mutable qreal natural_ = -1;

    QString full_;
    QString shown_; // what this label last set as its text
    int maximumLines_ = 1;
    bool cut_ = false;
};

} // namespace zand
