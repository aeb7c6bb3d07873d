#include "Panel/PanelCard.h"

#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

#include "Panel/AppearancePainter.h"

namespace kyrozand {

PanelCard::PanelCard(double radius, int inset, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_NoSystemBackground);
    // The card is dark whatever the panel's background: what sits on it keeps white
    // text and symbols when the panel's own turn dark on a light background.
    QPalette onCard = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
            onCard.setColor(group, role, Qt::white);
    setPalette(onCard);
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
