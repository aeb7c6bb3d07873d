/*
 * Keeps a draft in the line edit beside value_, the last value published to it. Return and loss of
 * focus both lead to commit(), which hands over a differing draft; value_ itself changes only in
 * setValue(), so the store's answer and not the typed text becomes the next baseline.
 */
#include "Workspace/ModuleSettingField.h"
#include "Support/ShownText.h"

#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "Modules/ModuleStore.h"

namespace kyrozand {

ModuleSettingField::ModuleSettingField(ModuleStore& store, std::string moduleID, zand::ModuleSetting setting,
                                       const QString& value, QWidget* parent)
    : QWidget(parent), store_(store), moduleID_(std::move(moduleID)), setting_(std::move(setting)),
      value_(value), field_(new QLineEdit(this)) {
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(ShownText::outside(setting_.label));
    label->setBuddy(field_);
    layout->addRow(label, field_);
    field_->setObjectName(QStringLiteral("setting:") + QString::fromStdString(setting_.id));
    field_->setAccessibleName(ShownText::bounded(setting_.label));
    field_->setText(value_);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::returnPressed, this, &ModuleSettingField::commit);
}

QString ModuleSettingField::draft() const {
    return field_->text();
}

void ModuleSettingField::setValue(const QString& value) {
    // Taken over even while the text is left alone, so the next commit compares with the newest
    // value: after "b" is typed and "b" is published, leaving the field stores nothing.
    value_ = value;
    if (!field_->hasFocus())
        field_->setText(value);
}

bool ModuleSettingField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusOut)
        commit();
    // The event is passed on, so the line edit still does its own focus-out work.
    return QWidget::eventFilter(watched, event);
}

void ModuleSettingField::commit() {
    const QString draft = field_->text();
    if (draft == value_)
        return;
    // The store keeps the first 200 characters and runs the module again.
    store_.configure(moduleID_, setting_.id, draft.toStdString());
}

} // namespace kyrozand
