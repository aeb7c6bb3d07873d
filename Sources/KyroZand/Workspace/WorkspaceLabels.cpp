/*
 * Builds the small text and symbol widgets the workspace views share. A label takes its colour
 * through its palette, and a symbol widget draws itself anew from its stored name.
 */
#include "Workspace/WorkspaceLabels.h"

#include <QLabel>
#include <QPainter>

#include "Panel/PanelSymbols.h"
#include "Workspace/WorkspaceStyle.h"

namespace kyrozand {

QLabel* workspaceLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so tags in a name are never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

WorkspaceSymbolLabel::WorkspaceSymbolLabel(QString symbol, int side, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)) {
    setFixedSize(side, side);
}

void WorkspaceSymbolLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PanelSymbols::paint(painter, symbol_, QRectF(rect()), WorkspaceStyle::secondary());
}

} // namespace kyrozand
