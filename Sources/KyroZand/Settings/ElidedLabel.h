#pragma once

// One line of text that is not ours (a display's name): plain, in the window's text
// colour, cut with an ellipsis when it is wider than its room.

#include <QWidget>

namespace kyrozand {

class ElidedLabel final : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QString text, QWidget* parent = nullptr);

    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace kyrozand
