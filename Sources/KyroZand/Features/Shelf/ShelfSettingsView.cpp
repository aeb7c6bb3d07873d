/*
 * Builds a checkbox for each Tray switch and ties it to the stored defaults in both directions. A
 * toggle writes the box's key, and a change signal for a shelf key sets the boxes again from the
 * store, so changes made elsewhere show too. That refill is silent, which keeps the two directions
 * from feeding each other.
 */
#include "Features/Shelf/ShelfSettingsView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

#include "Features/Shelf/ShelfSettings.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

ShelfSettingsView::ShelfSettingsView(UserDefaults& defaults, QWidget* parent)
    : SettingsForm(parent), defaults_(defaults) {
    const Section section = addSection(QStringLiteral("Tray"));
    const std::pair<QString, QString> rows[] = {
        {ShelfSettings::autoOpenOnDragKey, QStringLiteral("Open the Tray when dragging files toward the Zand")},
        {ShelfSettings::autoRemoveAfterDragKey, QStringLiteral("Remove items after dragging them out")},
        {ShelfSettings::clearOnQuitKey, QStringLiteral("Clear the Tray when quitting")},
    };
    for (const auto& [key, title] : rows) {
        auto* box = new QCheckBox(title, section.box);
        box->setObjectName(key);
        connect(box, &QCheckBox::toggled, this,
                [this, key = key](bool on) { defaults_.setBoolean(key, on); });
        section.form->addRow(box);
        toggles_.append({key, box});
    }
    section.form->addRow(
        note(QStringLiteral("Items stay in the Tray across restarts unless cleared. Files are "
                            "referenced in place \u2014 dropped data and pasted images are stored "
                            "in KyroZand's data folder."),
             section.box));
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString& key) {
        if (key.startsWith(QLatin1String("shelf.")))
            fill();
    });
    // New boxes are unchecked; this first fill needs the rows already in toggles_.
    fill();
}

QCheckBox* ShelfSettingsView::toggle(const QString& key) const {
    for (const auto& [k, box] : toggles_) {
        if (k == key)
            return box;
    }
    return nullptr;
}

void ShelfSettingsView::fill() {
    for (const auto& [key, box] : std::as_const(toggles_)) {
        // Without the blocker, setChecked would emit toggled and store a mere default as if the
        // user had chosen it.
        const QSignalBlocker block(box);
        box->setChecked(ShelfSettings::value(defaults_, key));
    }
}

} // namespace kyrozand
