#pragma once

// The closed panel's count of open to-dos: a checklist symbol and the number, in plain
// digits without separators. With nothing open the wing hides itself and takes no
// room. A new number rolls in over the old one.

#include <QVariantAnimation>
#include <QWidget>

namespace kyrozand {

class TodosStore;

class TodoCountWing final : public QWidget {
    Q_OBJECT
public:
    explicit TodoCountWing(TodosStore& store, QWidget* parent = nullptr);

    // The number shown ("" while hidden).
    [[nodiscard]] QString text() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    TodosStore& store_;
    int count_ = 0;
    int previous_ = 0;
    QVariantAnimation roll_;
};

} // namespace kyrozand
