#pragma once

// The to-dos widget's add field: a plus symbol and a borderless text field on a
// rounded tint that brightens while the field has the keyboard. A click anywhere on
// the tint puts the keyboard in the field; the panel's click-to-type path makes the
// panel take the keyboard, since the whole tint counts as a text input. Return adds
// the text as a to-do (the store trims it and refuses a blank one), empties the field
// and leaves the keyboard there for the next one.

#include <QWidget>

class QLineEdit;

namespace kyrozand {

class TodosStore;

class TodoAddField final : public QWidget {
    Q_OBJECT
public:
    explicit TodoAddField(TodosStore& store, QWidget* parent = nullptr);

    [[nodiscard]] QLineEdit* lineEdit() const { return edit_; }
    // Whether the tint shows the focused look.
    [[nodiscard]] bool focusedLook() const { return focused_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();

    TodosStore& store_;
    QLineEdit* edit_ = nullptr;
    bool focused_ = false;
};

} // namespace kyrozand
