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
    void setColor(const QColor& color);
    [[nodiscard]] const QColor& color() const { return color_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor color_;
    double maxWidth_ = 0;
};

} // namespace kyrozand
