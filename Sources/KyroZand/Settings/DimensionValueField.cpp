/*
 * Links a line edit to a getter and a setter given by the owner, so the field itself keeps no copy
 * of the value. Return and loss of focus both lead to commit, which parses the text, calls the
 * setter if that worked, and then rewrites the text from the getter. Both functions must be
 * callable, since showing the widget already calls the getter.
 */
#include "Settings/DimensionValueField.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "Settings/SettingsText.h"

namespace kyrozand {

DimensionValueField::DimensionValueField(const QString& title, double lowest, double highest,
                                         std::function<double()> value, std::function<void(double)> setValue,
                                         QWidget* parent)
    : QWidget(parent), lowest_(lowest), highest_(highest), value_(std::move(value)),
      setValue_(std::move(setValue)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(title);
    edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit_->setFixedWidth(65);
    edit_->setAccessibleName(title + QStringLiteral(" in pixels"));
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        commit();
        // Losing the focus commits once more; it reads the text just shown.
        edit_->clearFocus();
    });
    layout->addWidget(edit_);
    auto* unit = new QLabel(QStringLiteral("px"), this);
    unit->setTextFormat(Qt::PlainText);
    unit->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(unit);
}

void DimensionValueField::commit() {
    // Unreadable text yields no number, so the setter is skipped and refresh puts the stored value
    // back over the typing.
    if (const auto number = SettingsText::readDimension(edit_->text(), lowest_, highest_))
        setValue_(*number);
    refresh();
}

void DimensionValueField::refresh() {
    edit_->setText(SettingsText::wholeNumber(value_()));
}

void DimensionValueField::valueChanged() {
    if (!edit_->hasFocus())
        refresh();
}

bool DimensionValueField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::FocusOut)
        commit();
    // The event goes on to the base class, so the line edit still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void DimensionValueField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

} // namespace kyrozand
