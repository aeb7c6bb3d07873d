#include "Settings/SettingsForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kyrozand {

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(16, 12, 16, 16);
    sections_->setSpacing(14);
    sections_->addStretch(1);
    setWidget(content);
}

SettingsForm::Section SettingsForm::addSection(const QString& title) {
    auto* box = new QGroupBox(title, widget());
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Before the closing stretch.
    sections_->insertWidget(sections_->count() - 1, box);
    return {box, form};
}

QLabel* SettingsForm::note(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    // The window's palette gives its dimmed text colour to placeholders; notes share it.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* SettingsForm::plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace kyrozand
