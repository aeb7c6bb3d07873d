/*
 * Turns a table of stored keys, getters and setters into checkboxes and keeps them in step with
 * the settings store in both directions. A click passes through the row's setter into the store.
 * When the defaults report a change to a listed key, the getters are read back into the boxes, so
 * a value changed elsewhere shows here too.
 */
#include "Settings/LiveActivitySettingsView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "zand/widgets/ControlText.h"

namespace kyrozand {

LiveActivitySettingsView::LiveActivitySettingsView(SettingsStore& settings, QWidget* parent)
    : SettingsForm(parent), settings_(settings) {
    setObjectName(QStringLiteral("liveActivitiesPane"));
    const Section section = addSection(QStringLiteral("Status wings beside the closed Zand"));

    struct Row {
        const char* title;
        QString key;
        bool (SettingsStore::*read)() const;
        void (SettingsStore::*write)(bool);
    };
    const Row rows[] = {
        {"Now playing", SettingsStore::kMediaLiveActivity, &SettingsStore::mediaLiveActivity,
         &SettingsStore::setMediaLiveActivity},
        {"Timers", SettingsStore::kTimerLiveActivity, &SettingsStore::timerLiveActivity,
         &SettingsStore::setTimerLiveActivity},
        {"Battery & charging", SettingsStore::kBatteryLiveActivity, &SettingsStore::batteryLiveActivity,
         &SettingsStore::setBatteryLiveActivity},
        {"Upcoming calendar event", SettingsStore::kCalendarLiveActivity,
         &SettingsStore::calendarLiveActivity, &SettingsStore::setCalendarLiveActivity},
        {"Open to-dos count", SettingsStore::kTodosLiveActivity, &SettingsStore::todosLiveActivity,
         &SettingsStore::setTodosLiveActivity},
    };
    for (const Row& row : rows) {
        auto* box = new QCheckBox(zand::controlText(QString::fromUtf8(row.title)), section.box);
        box->setObjectName(row.key);
        // The slot outlives `rows`, which is local to the constructor, so it captures a copy of
        // the setter pointer and not the row.
        const auto write = row.write;
        connect(box, &QCheckBox::toggled, this, [this, write](bool on) { (settings_.*write)(on); });
        section.form->addRow(box);
        toggles_.append({box, row.key, row.read});
    }
    // Needs `toggles_` filled first, since the boxes get their initial state from it.
    refresh();
    connect(&settings_.defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        for (const Toggle& toggle : std::as_const(toggles_))
            if (toggle.key == key)
                refresh();
    });
}

void LiveActivitySettingsView::refresh() {
    for (const Toggle& toggle : std::as_const(toggles_)) {
        // Without the blocker, a box whose state changes would emit toggled and write the value
        // just read back into the store.
        const QSignalBlocker block(toggle.box);
        toggle.box->setChecked((settings_.*toggle.read)());
    }
}

} // namespace kyrozand
