#pragma once

// The widget's search field: a magnifying glass, a borderless text input and, while
// there is text, a clear button, on a rounded field at most 220 points wide. A click in
// it gives the panel the keyboard (the panel hands focus to a clicked text input).

#include <QWidget>

class QLineEdit;

namespace kyrozand {

class PanelButton;

class ShortcutsSearchField final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 220;

    explicit ShortcutsSearchField(QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    // Sets the text without announcing `edited`.
    void setText(const QString& text);
    [[nodiscard]] QLineEdit* input() const { return input_; }
    [[nodiscard]] PanelButton* clearButton() const { return clear_; }

Q_SIGNALS:
    void edited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateClearButton();

    QLineEdit* input_;
    PanelButton* clear_;
};

} // namespace kyrozand
