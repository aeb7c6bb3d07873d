#pragma once

// One line of text in the panel, always plain (never rich text, whatever it holds),
// cut with an ellipsis when it is wider than its room or than its maximum width.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace kyrozand {

// The system font at `pixelSize` points with `weight`.
[[nodiscard]] QFont panelFont(double pixelSize, QFont::Weight weight = QFont::Normal);

class PanelLabel final : public QWidget {
    Q_OBJECT
public:
    explicit PanelLabel(const QString& text, const QFont& font, const QColor& color, double maxWidth = 0,
                        QWidget* parent = nullptr);

    [[nodiscard]] const QString& text() const { return text_; }
    void setText(const QString& text);
    // A fixed colour; an invalid one draws in the foreground of where the label stands
    // (PanelForeground), which the panel's background chooses.
    void setColor(const QColor& color);
    [[nodiscard]] const QColor& color() const { return color_; }
    // Drawn in the foreground of where it stands at `opacity`, never fainter than what
    // reads there: the panel's own captions and wing texts.
    void setForegroundOpacity(double opacity);
    // Drawn in `color` (a state's red or green) where it reads on the background the
    // label stands on, else in the foreground there (PanelForeground::readable).
    void setReadableColor(const QColor& color);
    // The colour the text is drawn in now.
    [[nodiscard]] QColor shownColor() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    double foregroundOpacity_ = 1;
    bool onlyWhereReadable_ = false;
    double maxWidth_ = 0;
};

} // namespace kyrozand
