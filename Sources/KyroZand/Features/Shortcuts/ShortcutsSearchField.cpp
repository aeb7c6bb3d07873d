/*
 * Joins a line edit and a clear button in one rounded field and reports the user's changes. Typing
 * and a click on the button both end in `edited`, while setText changes the text silently. All
 * three paths call updateClearButton, so the button shows only while there is text. The field
 * paints its own background, which the transparent input lets through.
 */
#include "Features/Shortcuts/ShortcutsSearchField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "Features/Shortcuts/ShortcutsChipDelegate.h"
#include "Panel/PanelButton.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelSymbols.h"

namespace kyrozand {

using namespace ShortcutsColors;

ShortcutsSearchField::ShortcutsSearchField(QWidget* parent)
    : QWidget(parent), input_(new QLineEdit(this)), clear_(new PanelButton(this)) {
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // Room for the glass, drawn by the field itself.
    row->setContentsMargins(8 + 10 + 5, 5, 8, 5);
    row->setSpacing(5);
    input_->setFrame(false);
    input_->setPlaceholderText(QStringLiteral("Search"));
    input_->setFont(panelFont(12));
    input_->setAccessibleName(QStringLiteral("Search"));
    QPalette palette = input_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, white());
    palette.setColor(QPalette::PlaceholderText, white(0.6));
    input_->setPalette(palette);
    input_->setAttribute(Qt::WA_TranslucentBackground);
    input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    row->addWidget(input_, 1);
    clear_->setSymbol(QStringLiteral("xmark.circle.fill"));
    clear_->setSymbolSize(10);
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    QPalette clearPalette = clear_->palette();
    clearPalette.setColor(QPalette::ButtonText, white(0.45));
    clearPalette.setColor(QPalette::WindowText, white(0.45));
    clear_->setPalette(clearPalette);
    row->addWidget(clear_);
    // textEdited comes for the user's edits only, not for QLineEdit::setText, which is what keeps
    // setText silent.
    connect(input_, &QLineEdit::textEdited, this, [this](const QString& text) {
        updateClearButton();
        Q_EMIT edited(text);
    });
    connect(clear_, &PanelButton::clicked, this, [this] {
        // clear() raises no textEdited, so the button update and the signal have to follow by
        // hand.
        input_->clear();
        updateClearButton();
        Q_EMIT edited(QString());
    });
    updateClearButton();
}

QString ShortcutsSearchField::text() const {
    return input_->text();
}

void ShortcutsSearchField::setText(const QString& text) {
    // Setting even equal text moves the cursor to the end, so text that is already there is left
    // alone.
    if (input_->text() != text)
        input_->setText(text);
    updateClearButton();
}

void ShortcutsSearchField::updateClearButton() {
    clear_->setVisible(!input_->text().isEmpty());
}

void ShortcutsSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.08));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // Left edge 8 and size 10 match the layout's left margin, 8 + 10 + 5 = 23; change them
    // together. A height of 26 puts the glass at y = 8.
    PanelSymbols::paint(painter, QStringLiteral("magnifyingglass"), QRectF(8, (height() - 10) / 2.0, 10, 10),
                        white(0.45));
}

} // namespace kyrozand
