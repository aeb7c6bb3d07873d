#pragma once

// A whole-number field for one size of the panel, with its unit. What is typed is
// stored on Return or when the field loses the focus: read as a decimal number,
// rounded, clamped to the range; anything else leaves the value and shows it again.
// While the field has the focus, changes from elsewhere do not overwrite the typing.

#include <QWidget>

#include <functional>

class QLineEdit;

namespace kyrozand {

class DimensionValueField final : public QWidget {
    Q_OBJECT
public:
    DimensionValueField(const QString& title, double lowest, double highest, std::function<double()> value,
                        std::function<void(double)> setValue, QWidget* parent = nullptr);

    // Stores what is typed when it reads as a number, then shows the stored value.
    void commit();
    // Shows the current value, rounded.
    void refresh();
    // The value changed elsewhere: shown unless the user is typing.
    void valueChanged();

    [[nodiscard]] QLineEdit* lineEdit() const { return edit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    double lowest_;
    double highest_;
    std::function<double()> value_;
    std::function<void(double)> setValue_;
    QLineEdit* edit_;
};

} // namespace kyrozand
