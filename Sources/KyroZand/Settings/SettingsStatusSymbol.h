#pragma once

// The small symbol at the start of a pane's status row, in the row's colour; an
// invalid colour draws in the window's secondary text colour.

#include <QColor>
#include <QString>
#include <QWidget>

namespace kyrozand {

class SettingsStatusSymbol final : public QWidget {
public:
    explicit SettingsStatusSymbol(QWidget* parent);
    void show(const QString& name, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    QColor color_;
};

} // namespace kyrozand
