#include "Panel/PanelCard.h"

#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

#include "Panel/AppearancePainter.h"
#include "Panel/PanelForeground.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

PanelCard::PanelCard(double radius, int inset, QWidget* parent) : QWidget(parent), radius_(radius) {
    setAttribute(Qt::WA_NoSystemBackground);
    // The card is dark whatever the panel's background: what sits on it keeps white
    // text and symbols when the panel's own turn dark on a light background.
    // Its placeholders and faint texts are those of every dark surface.
    QPalette onCard = palette();
    PanelForeground::apply(onCard, Qt::white, ZandStyle::secondaryText());
    setPalette(onCard);
    const QColor fill = ZandCardSurface{radius, reduceTransparencyEnabled()}.fill();
    const QColor shown = QColor::fromRgbF(fill.redF() * fill.alphaF(), fill.greenF() * fill.alphaF(),
                                          fill.blueF() * fill.alphaF());
    PanelForeground::setBackground(*this, shown, shown);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
}

void PanelCard::setContent(QWidget* content) {
    if (content_ == content)
        return;
    // Hidden before it goes: a view leaving the screen tells its stores while it is
    // whole (a mirror lets the camera go), never from its destructor.
    if (content_ != nullptr)
        content_->hide();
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
