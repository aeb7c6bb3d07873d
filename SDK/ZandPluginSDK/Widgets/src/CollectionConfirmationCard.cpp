/*
 * Builds a small panel with a wrapped sentence and two buttons, and paints its own translucent
 * rounded background. The card decides nothing: a click only emits a signal, and the owner hides
 * the card and acts on the answer. The owner sets the sentence before calling place, because the
 * card's height depends on the text.
 */
#include "CollectionConfirmationCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zand {

namespace {
constexpr int kMaximumWidth = 360;
constexpr int kPadding = 20;
} // namespace

CollectionConfirmationCard::CollectionConfirmationCard(QWidget* parent)
    : QFrame(parent), sentence_(new QLabel(this)) {
    setObjectName(QStringLiteral("collectionConfirmation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(14);
    sentence_->setTextFormat(Qt::PlainText);
    sentence_->setWordWrap(true);
    column->addWidget(sentence_);
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("Cancel"), this);
    auto* confirm = new QPushButton(tr("Confirm"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(confirm);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &CollectionConfirmationCard::cancelled);
    connect(confirm, &QPushButton::clicked, this, &CollectionConfirmationCard::confirmed);
    // Starts hidden, so it does not appear together with its parent.
    hide();
}

void CollectionConfirmationCard::setSentence(const QString& sentence) {
    sentence_->setText(sentence);
}

void CollectionConfirmationCard::place() {
    const QWidget* owner = parentWidget();
    if (owner == nullptr)
        return;
    // Leaves 12 points on each side up to the maximum: a parent 300 wide gives 276, one 800 wide
    // gives 360. The width never drops below 120, even when the parent is narrower.
    const int width = std::min(kMaximumWidth, std::max(120, owner->width() - 24));
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((owner->width() - width) / 2, (owner->height() - height) / 2, width, height);
    raise();
}

void CollectionConfirmationCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-point inset keeps the one-point outline, which is centred on its path, inside the
    // widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.94f);
    painter.fillPath(shape, material);
    painter.setPen(QColor(255, 255, 255, 40));
    painter.drawPath(shape);
}

} // namespace zand
