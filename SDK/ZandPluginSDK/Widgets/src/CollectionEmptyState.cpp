/*
 * Draws a symbol above a message, the symbol painted by hand and the message held by a child
 * label. The layout's top margin keeps the label clear of the symbol, so the constructor and
 * paintEvent have to agree on kEmptyPadding and symbolSide_.
 */
#include "CollectionEmptyState.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "CollectionStyle.h"
#include "zand/widgets/Symbols.h"

namespace zand {

namespace {
constexpr int kEmptyPadding = 28;
constexpr int kSpacing = 10;
} // namespace

CollectionEmptyState::CollectionEmptyState(QWidget* parent) : QWidget(parent), message_(new QLabel(this)) {
    setObjectName(QStringLiteral("collectionEmptyState"));
    symbolSide_ = QFontMetrics(collection_style::largeTitle(this)).height();
    auto* column = new QVBoxLayout(this);
    // The top margin is padding, symbol and gap: a 30-pixel symbol puts the label at 28 + 30 + 10
    // = 68.
    column->setContentsMargins(kEmptyPadding, kEmptyPadding + symbolSide_ + kSpacing, kEmptyPadding, kEmptyPadding);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setFont(collection_style::callout(this));
    message_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(message_);
    column->addStretch(1);
}

void CollectionEmptyState::present(const QString& symbol, const QString& message) {
    symbol_ = symbol;
    message_->setText(message);
    // The label repaints itself; the symbol is this widget's own painting and needs asking for.
    update();
}

QString CollectionEmptyState::message() const {
    return message_->text();
}

void CollectionEmptyState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    symbols::paint(painter, symbol_,
                   QRectF((width() - symbolSide_) / 2.0, kEmptyPadding, symbolSide_, symbolSide_),
                   collection_style::secondary(this));
}

} // namespace zand
