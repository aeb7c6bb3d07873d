/*
 * Paints one named symbol into a fixed 16 by 16 widget: show() stores the name and colour and
 * requests a repaint, and paintEvent() draws from those two fields.
 */
#include "Settings/SettingsStatusSymbol.h"

#include <QPainter>

#include "Panel/PanelSymbols.h"

namespace kyrozand {

SettingsStatusSymbol::SettingsStatusSymbol(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
}

void SettingsStatusSymbol::show(const QString& name, const QColor& color) {
    name_ = name;
    color_ = color;
    update();
}

void SettingsStatusSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = color_.isValid() ? color_ : palette().color(QPalette::PlaceholderText);
    PanelSymbols::paint(p, name_, QRectF(rect()), color);
}

} // namespace kyrozand
