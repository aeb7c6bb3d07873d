/*
 * Builds a settings form and ties its controls to the user defaults and the to-dos store in both
 * directions. A user's choice goes from a control into the defaults or the store, and their
 * changed signals lead back to showDelay and showArchive, which reload the controls. Both reload
 * with the control's signals blocked, so showing a value is never taken for a choice and written
 * back.
 */
#include "Features/Todos/TodosSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Features/Todos/TodosStore.h"
#include "Support/UserDefaults.h"
#include "Support/ZandStyle.h"

namespace kyrozand {

// Hours are stored as the picker's item data, with 0 for "Never"; one week is 7 * 24 = 168. The
// length is also fixed in the header, so a new choice must change both.
const TodosSettingsView::Choice TodosSettingsView::kChoices[7] = {
    {"After 1 hour", 1},  {"After 6 hours", 6},  {"After 12 hours", 12}, {"After 24 hours", 24},
    {"After 2 days", 48}, {"After 1 week", 168}, {"Never", 0},
};


TodosSettingsView::TodosSettingsView(TodosStore& store, UserDefaults& defaults, QWidget* parent)
    : SettingsForm(parent), store_(store), defaults_(defaults) {
    QWidget* body = widget();
    const Section general = addSection(QStringLiteral("To-dos"));
    delay_ = new QComboBox(body);
    {
        // Filling the picker is no choice of the user's.
        const QSignalBlocker quiet(delay_);
        for (const Choice& choice : kChoices)
            delay_->addItem(QString::fromUtf8(choice.label), choice.hours);
    }
    general.form->addRow(plainLabel(QStringLiteral("Auto-archive completed"), body), delay_);
    showArchived_ = new QCheckBox(QStringLiteral("Show archived section in widget"), body);
    general.form->addRow(showArchived_);
    general.form->addRow(note(QStringLiteral("Completed to-dos stay visible (struck through) until the "
                                             "auto-archive delay passes, then move to the archive."),
                              body));

    const Section archive = addSection(QStringLiteral("Archive"));
    count_ = plainLabel(QString(), body);
    archive.form->addRow(plainLabel(QStringLiteral("Archived items"), body), count_);
    clear_ = new QPushButton(QStringLiteral("Clear Archive"), body);
    // Destructive: drawn in the destructive text colour of the one style.
    ZandStyle::markDestructive(clear_);
    clear_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    archive.form->addRow(clear_);

    showDelay();
    showArchive();
    connect(delay_, &QComboBox::currentIndexChanged, this, &TodosSettingsView::delayChosen);
    connect(showArchived_, &QCheckBox::toggled, this,
            [this](bool on) { defaults_.setBoolean(TodosStore::kShowArchivedKey, on); });
    connect(clear_, &QPushButton::clicked, this, [this] { store_.clearArchive(); });
    connect(&store_, &TodosStore::changed, this, &TodosSettingsView::showArchive);
    // The signal names the key that changed, so other settings leave the pane alone.
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == TodosStore::kAutoArchiveHoursKey)
            showDelay();
        else if (key == TodosStore::kShowArchivedKey)
            showArchive();
    });
}

void TodosSettingsView::showDelay() {
    // What the picker shows follows the stored value; a value that is none of the
    // choices selects none.
    const double hours =
        defaults_.number(TodosStore::kAutoArchiveHoursKey).value_or(TodosStore::kDefaultArchiveHours);
    int index = -1;
    // The match is exact: a stored 48 selects index 4, while a stored 5 leaves -1 and an empty
    // picker.
    for (int i = 0; i < delay_->count(); ++i)
        if (delay_->itemData(i).toDouble() == hours)
            index = i;
    // Unblocked, the new index would reach delayChosen, which writes the default and sweeps the
    // archive.
    const QSignalBlocker quiet(delay_);
    delay_->setCurrentIndex(index);
}

void TodosSettingsView::showArchive() {
    {
        const QSignalBlocker quiet(showArchived_);
        // With no stored value the box shows as ticked. The blocker keeps that fallback from being
        // saved as if the user had chosen it.
        showArchived_->setChecked(defaults_.boolean(TodosStore::kShowArchivedKey).value_or(true));
    }
    // While the file is read the archive is not known yet.
    count_->setText(store_.loading() ? QStringLiteral("Loading\u2026")
                                     : QString::number(store_.archived().size()));
    clear_->setEnabled(!store_.loading() && !store_.archived().empty());
}

void TodosSettingsView::delayChosen(int index) {
    // Index -1 has no item data, which would convert to 0 and be stored as "Never".
    if (index < 0)
        return;
    defaults_.setNumber(TodosStore::kAutoArchiveHoursKey, delay_->itemData(index).toDouble());
    // A shorter delay archives what is already due at once.
    store_.archiveSweep(store_.now());
}

} // namespace kyrozand
