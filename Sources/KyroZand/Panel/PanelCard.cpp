#include "Panel/PanelCard.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Panel/AppearancePainter.h"

namespace kyrozand {

PanelCard::PanelCard(double radius, int inset, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
}

void PanelCard::setContent(QWidget* content) {
    delete content_;
    content_ = content;
    if (content != nullptr)
        layout()->addWidget(content);
}

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ZandCardSurface{radius_, reduceTransparencyEnabled()}.paint(painter, QRectF(rect()));
}

} // namespace kyrozand
