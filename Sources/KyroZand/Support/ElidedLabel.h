#pragma once

// One line of outside text (a plugin's name, say), shown as typed and cut with an
// ellipsis where it does not fit.

#include <QLabel>

namespace kyrozand {

class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The whole text; `text()` is what fits.
    [[nodiscard]] const QString& fullText() const { return full_; }

    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QString full_;
};

} // namespace kyrozand
