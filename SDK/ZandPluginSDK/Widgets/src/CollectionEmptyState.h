#pragma once

// What a collection shows when nothing is listed: the layout's symbol over one message.

#include <QWidget>

class QLabel;

namespace zand {

class CollectionEmptyState final : public QWidget {
    Q_OBJECT
public:
    explicit CollectionEmptyState(QWidget* parent = nullptr);

    void present(const QString& symbol, const QString& message);
    [[nodiscard]] QString message() const;
    [[nodiscard]] const QString& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QLabel* message_;
    int symbolSide_ = 30;
};

} // namespace zand
