/*
 * Wraps a frameless line edit in a painted box and hands the entered text to the store on Return.
 * The box draws the tint and the plus symbol itself, and the line edit lies over it with a
 * transparent background. Focus changes reach the box through an event filter on the line edit,
 * which sets the flag that paintEvent() reads.
 */
#include "Features/Todos/TodoAddField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include "Features/Todos/TodoRowPainting.h"
#include "Features/Todos/TodosStore.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

namespace {

constexpr int kPaddingX = 10;
constexpr int kPaddingY = 7;
constexpr int kSpacing = 6;
constexpr int kSymbolSize = 13;

} // namespace

TodoAddField::TodoAddField(TodosStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setAttribute(Qt::WA_NoSystemBackground);
    // The panel gives the keyboard to a click on a text input; the tint around the
    // field is part of this one.
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    // The left margin is 10 + 13 + 6 = 29, which keeps the text clear of the plus symbol. That
    // symbol is painted by paintEvent() and is no layout item, so the margin and the painting must
    // keep using the same constants.
    row->setContentsMargins(kPaddingX + kSymbolSize + kSpacing, kPaddingY, kPaddingX, kPaddingY);
    row->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setPlaceholderText(QStringLiteral("Add a to-do"));
    edit_->setAccessibleName(QStringLiteral("Add a to-do"));
    // The field is the whole rounded box, so the focus ring goes around the box.
    edit_->setProperty(ZandStyle::focusRingAroundParentProperty, true);
    setProperty(ZandStyle::focusRadiusProperty, 9.0);
    edit_->setFont(panelFont(12.5));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setTextMargins(0, 0, 0, 0);
    // The base colour is transparent so that the tint painted by the parent shows through behind
    // the text.
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, TodoRowPainting::white(0.6));
    palette.setColor(QPalette::Highlight, TodoRowPainting::white(0.3));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    edit_->setPalette(palette);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // Focus events go to the line edit and not to this widget; without the filter focused_ would
    // stay false and the tint would not brighten.
    edit_->installEventFilter(this);
    row->addWidget(edit_);
    connect(edit_, &QLineEdit::returnPressed, this, &TodoAddField::submit);
}

void TodoAddField::submit() {
    // The text goes as typed: trimming and the refusal of blanks are the store's.
    const QString draft = edit_->text();
    store_.add(draft);
    // Cleared whatever the store made of the text, so a refused blank empties the field as well.
    edit_->clear();
    edit_->setFocus(Qt::OtherFocusReason);
}

bool TodoAddField::eventFilter(QObject* watched, QEvent* event) {
    // The events are only observed here: they go on to the base class, and the line edit still
    // handles its own focus.
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        focused_ = event->type() == QEvent::FocusIn;
        update();
    }
    return QWidget::eventFilter(watched, event);
}

// Presses beside the line edit, such as on the plus symbol, land here. Accepting the press keeps
// it from travelling on to the parent widget.
void TodoAddField::mousePressEvent(QMouseEvent* event) {
    edit_->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void TodoAddField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TodoRowPainting::white(focused_ ? 0.1 : 0.07));
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    PanelSymbols::paint(painter, QStringLiteral("plus.circle.fill"),
                        TodoRowPainting::symbolBox(kPaddingX, height() / 2.0, kSymbolSize),
                        TodoRowPainting::white(0.35));
}

} // namespace kyrozand
