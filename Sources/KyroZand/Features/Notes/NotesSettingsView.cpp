/*
 * Builds the notes pane of the settings window and keeps its controls in step with the user
 * defaults and the store. Data runs in a loop: a control writes its value to the defaults, their
 * change signal calls fill, and fill reads the values back into the controls. Filling therefore
 * has to stay silent, or merely showing a value would store it again.
 */
#include "Features/Notes/NotesSettingsView.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Features/Notes/NotesSortOrder.h"
#include "Features/Notes/NotesStore.h"
#include "Features/Notes/NotesWidgetView.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

constexpr int kMinimumSize = 11;
constexpr int kMaximumSize = 18;
constexpr int kValueWidth = 42;

} // namespace

// NaN, the infinities and sizes near the 64-bit limit (about 9.22e18) are turned away before the
// cast, which would be undefined for them. 13.9 gives "13 px".
QString NotesSettingsView::fontSizeText(double points) {
    // The fraction is dropped, as a whole-number format would. The editor sets the size
    // in pixels, so that is the unit shown.
    if (!std::isfinite(points) || points >= 9.2e18 || points <= -9.2e18)
        return QStringLiteral("\u2013 px");
    return QString::number(static_cast<qlonglong>(std::trunc(points))) + QStringLiteral(" px");
}

NotesSettingsView::NotesSettingsView(NotesStore& store, UserDefaults& defaults, QWidget* parent)
    : SettingsForm(parent), store_(store), defaults_(defaults) {
    QFormLayout* editor = addSection(QStringLiteral("Editor")).form;
    auto* sizeRow = new QWidget(this);
    auto* sizeLayout = new QHBoxLayout(sizeRow);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    slider_ = new QSlider(Qt::Horizontal, sizeRow);
    slider_->setRange(kMinimumSize, kMaximumSize);
    slider_->setSingleStep(1);
    // The default page step of 10 is wider than the whole range of 11 to 18, so a click beside the
    // handle would jump to an end.
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::NoTicks);
    slider_->setAccessibleName(QStringLiteral("Font size"));
    sizeLayout->addWidget(slider_, 1);
    sizeText_ = plainLabel(QString(), sizeRow);
    sizeText_->setFixedWidth(kValueWidth);
    sizeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeText_->setForegroundRole(QPalette::PlaceholderText);
    sizeLayout->addWidget(sizeText_);
    editor->addRow(plainLabel(QStringLiteral("Font size"), this), sizeRow);
    // Connected only after setRange: that call lifts the slider from 0 to 11 and emits
    // valueChanged, which would otherwise be stored as the font size.
    connect(slider_, &QSlider::valueChanged, this,
            [this](int value) { defaults_.setNumber(NotesWidgetView::kFontSizeKey, value); });

    QFormLayout* list = addSection(QStringLiteral("Note list")).form;
    picker_ = new QComboBox(this);
    for (NotesSortOrder order : notesSortOrder::all())
        picker_->addItem(notesSortOrder::label(order), notesSortOrder::rawValue(order));
    list->addRow(plainLabel(QStringLiteral("Sort notes by"), this), picker_);
    // QComboBox emits activated only for a choice the user makes, so setCurrentIndex in fill does
    // not come through here. The raw value is stored, not the label.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        defaults_.setText(NotesWidgetView::kSortOrderKey, picker_->itemData(index).toString());
    });

    QFormLayout* storage = addSection(QStringLiteral("Storage")).form;
    count_ = plainLabel(QString(), this);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    storage->addRow(plainLabel(QStringLiteral("Notes"), this), count_);
    auto* reveal = new QPushButton(QStringLiteral("Reveal Notes File in File Manager"), this);
    reveal->setObjectName(QStringLiteral("revealButton"));
    reveal->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(reveal, &QPushButton::clicked, this, [this] { store_.revealInFileManager(); });
    storage->addRow(reveal);

    connect(&store_, &NotesStore::notesChanged, this, &NotesSettingsView::fill);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == NotesWidgetView::kFontSizeKey || key == NotesWidgetView::kSortOrderKey)
            fill();
    });
    fill();
}

void NotesSettingsView::fill() {
    // Filling the controls is no change of the user's: nothing is written back.
    const QSignalBlocker blockSlider(slider_);
    const QSignalBlocker blockPicker(picker_);
    const double size =
        defaults_.number(NotesWidgetView::kFontSizeKey).value_or(NotesWidgetView::kDefaultFontSize);
    // A stored 24 puts the slider at 18 while the label still says "24 px". A size that is not
    // finite leaves the slider where it was, since it has no integer to convert to.
    if (std::isfinite(size))
        slider_->setValue(
            static_cast<int>(std::clamp(std::round(size), double(kMinimumSize), double(kMaximumSize))));
    sizeText_->setText(fontSizeText(size));
    const QString raw =
        defaults_.text(NotesWidgetView::kSortOrderKey).value_or(QStringLiteral("recentlyEdited"));
    // A stored text that is none of the orders matches no option.
    picker_->setCurrentIndex(picker_->findData(raw));
    // Until the load ends, the store's list holds only notes made meanwhile, so its size would be
    // misleading.
    count_->setText(store_.loading() ? QStringLiteral("Loading\u2026")
                                     : QString::number(store_.notes().size()));
}

} // namespace kyrozand
