/*
 * Builds a scrolling page whose content is a vertical stack of group boxes, closed by a stretch.
 * The constructor makes the page and its stretch; addSection() then relies on both, parenting the
 * new box to the page and handing back its form layout for the caller's rows.
 */
#include "Settings/SettingsForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "Support/ZandStyle.h"

namespace kyrozand {

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(ZandStyle::paneMargin, ZandStyle::paneMargin, ZandStyle::paneMargin,
                                  ZandStyle::paneMargin);
    sections_->setSpacing(ZandStyle::sectionSpacing);
    // Takes up the spare height, so sections keep to the top. It stays the last item: the first
    // section goes in at index 0 (count 1 - 1), the second at index 1 (count 2 - 1).
    sections_->addStretch(1);
    setWidget(content);
}

SettingsForm::Section SettingsForm::addSection(const QString& title) {
    auto* box = new QGroupBox(title, widget());
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setContentsMargins(ZandStyle::boxPaddingH, ZandStyle::boxPaddingV, ZandStyle::boxPaddingH,
                             ZandStyle::boxPaddingV);
    form->setVerticalSpacing(ZandStyle::rowSpacing);
    // Before the closing stretch.
    sections_->insertWidget(sections_->count() - 1, box);
    return {box, form};
}

QLabel* SettingsForm::note(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(ZandStyle::captionFont(label->font()));
    // The window's palette gives its secondary text colour to placeholders; notes share it.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* SettingsForm::plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so markup in it is shown as typed and not detected as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace kyrozand
