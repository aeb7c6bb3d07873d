#pragma once

// The labels the workspace views share: a text shown as it is, never read as markup,
// and a symbol at a fixed size in the secondary colour.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

namespace kyrozand {

// A plain-text label in `font` and `color`.
[[nodiscard]] QLabel* workspaceLabel(const QString& text, const QFont& font, const QColor& color,
                                     QWidget* parent);

// The symbol `symbol` filling a square of `side` points.
class WorkspaceSymbolLabel final : public QWidget {
public:
    WorkspaceSymbolLabel(QString symbol, int side, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

} // namespace kyrozand
