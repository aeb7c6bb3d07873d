/*
 * Builds the calendar settings pane and keeps it in step with the calendar manager, which holds
 * every setting shown here. A click writes to the manager, and the manager's `changed` signal runs
 * `rebuild`. That first corrects the checkboxes through `syncToggles`, then replaces the lower
 * sections only if the access status, a pending request or the calendar list differs from what is
 * on screen. The two event filters are made once in the constructor and must exist before the
 * first `rebuild`, which sets them.
 */
#include "Features/Calendar/CalendarSettingsView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include "Features/Calendar/CalendarManager.h"
#include "zand/widgets/ControlText.h"
#include "zand/widgets/KeyboardHandOver.h"

namespace kyrozand {

namespace {

// A 9 by 9 dot of the calendar's colour, system blue without one.
QIcon colorDot(const std::optional<QColor>& color) {
    // 18 device pixels at a ratio of 2 are 9 logical ones, so the 9 by 9 ellipse below fills the
    // pixmap and stays sharp on dense screens.
    QPixmap pixmap(18, 18);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color.value_or(QColor(0, 122, 255)));
    p.drawEllipse(QRectF(0, 0, 9, 9));
    return QIcon(pixmap);
}

// What the calendar sections show, so a change elsewhere does not rebuild them.
QString groupsSignature(const std::vector<CalendarSourceGroup>& groups) {
    // Separate control characters end fields, entries and groups, so text moving from one field to
    // the next still changes the result: "ab" and "c" do not read like "a" and "bc". Whether a
    // calendar is enabled is left out, because `syncToggles` shows that without a rebuild.
    QString text;
    for (const CalendarSourceGroup& group : groups) {
        text += group.id + u'\x1f' + group.title + u'\x1e';
        for (const CalendarInfo& info : group.calendars)
            text += info.identifier + u'\x1f' + info.title + u'\x1f' +
                    (info.color ? info.color->name() : QString()) + u'\x1e';
        text += u'\x1d';
    }
    return text;
}

// Titles of calendars and accounts are shown verbatim: "&" is not a mnemonic.
QString verbatim(const QString& title) {
    return zand::controlText(title);
}

} // namespace

CalendarSettingsView::CalendarSettingsView(CalendarManager& manager, QWidget* parent)
    : SettingsForm(parent), manager_(manager) {
    setObjectName(QStringLiteral("calendarPane"));
    const Section events = addSection(QStringLiteral("Events"));
    hideAllDay_ = new QCheckBox(QStringLiteral("Hide all-day events"), events.box);
    hideMultiDay_ = new QCheckBox(QStringLiteral("Hide multi-day events"), events.box);
    events.form->addRow(hideAllDay_);
    events.form->addRow(hideMultiDay_);
    connect(hideAllDay_, &QCheckBox::toggled, this, [this](bool on) { manager_.setHideAllDayEvents(on); });
    connect(hideMultiDay_, &QCheckBox::toggled, this,
            [this](bool on) { manager_.setHideMultiDayEvents(on); });
    connect(&manager_, &CalendarManager::changed, this, &CalendarSettingsView::rebuild);
    rebuild();
}

void CalendarSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    manager_.refresh();
}

QList<QCheckBox*> CalendarSettingsView::calendarToggles() const {
    QList<QCheckBox*> toggles;
    for (QGroupBox* box : dynamic_) {
        for (QCheckBox* toggle : box->findChildren<QCheckBox*>()) {
            // The property marks a calendar's checkbox. The permission section has none, so
            // without access the list is empty.
            if (toggle->property("calendarID").isValid())
                toggles.append(toggle);
        }
    }
    return toggles;
}

void CalendarSettingsView::rebuild() {
    // Comes before the early return: switching a calendar or a filter leaves the signature
    // unchanged, yet the checkboxes must still follow.
    syncToggles();
    const int status = manager_.authorizationStatus();
    const QString signature = groupsSignature(manager_.calendarGroups());
    // The calendar list counts only with full access; in other states no calendar is shown, so a
    // change to the list needs no new sections.
    if (status == shownStatus_ && manager_.isRequestingAccess() == shownRequesting_ &&
        (status != CalendarManager::fullAccess || signature == shownGroups_))
        return;
    shownStatus_ = status;
    shownRequesting_ = manager_.isRequestingAccess();
    shownGroups_ = signature;
    // The old sections go after the new ones are there: one of their buttons may be the
    // one whose click led here ("Enable…"), and the control that has the keyboard hands
    // it to its counterpart first.
    const QList<QGroupBox*> old = std::exchange(dynamic_, {});
    const zand::KeyboardHandOver handOver(QList<QWidget*>(old.cbegin(), old.cend()));

    if (status == CalendarManager::fullAccess) {
        const Section calendars = addSection(QStringLiteral("Calendars"));
        dynamic_.append(calendars.box);
        auto* buttons = new QHBoxLayout;
        auto* selectAll = new QPushButton(QStringLiteral("Select All"), calendars.box);
        auto* deselectAll = new QPushButton(QStringLiteral("Deselect All"), calendars.box);
        selectAll->setObjectName(QStringLiteral("calendarSelectAll"));
        deselectAll->setObjectName(QStringLiteral("calendarDeselectAll"));
        connect(selectAll, &QPushButton::clicked, this, [this] { manager_.selectAllCalendars(); });
        connect(deselectAll, &QPushButton::clicked, this,
                [this] { manager_.setEnabledCalendarIDs(QSet<QString>()); });
        buttons->addWidget(selectAll);
        buttons->addWidget(deselectAll);
        buttons->addStretch(1);
        calendars.form->addRow(buttons);
        calendars.form->addRow(
            note(QStringLiteral("Only events from selected calendars appear in the Zand."), calendars.box));
        for (const CalendarSourceGroup& group : manager_.calendarGroups()) {
            const Section section = addSection(verbatim(group.title));
            dynamic_.append(section.box);
            for (const CalendarInfo& info : group.calendars) {
                auto* toggle = new QCheckBox(verbatim(info.title), section.box);
                toggle->setIcon(colorDot(info.color));
                toggle->setIconSize(QSize(9, 9));
                toggle->setProperty("calendarID", info.identifier);
                // A copy for the handler, which outlives this loop and must not refer to an entry
                // of the manager's list.
                const QString id = info.identifier;
                connect(toggle, &QCheckBox::toggled, this,
                        [this, id](bool on) { manager_.setCalendar(id, on); });
                section.form->addRow(toggle);
            }
        }
    } else {
        const Section permission = addSection(QStringLiteral("Permission"));
        dynamic_.append(permission.box);
        if (status == CalendarManager::notDetermined) {
            auto* enable = new QPushButton(manager_.isRequestingAccess() ? QStringLiteral("…")
                                                                         : QStringLiteral("Enable…"),
                                           permission.box);
            enable->setObjectName(QStringLiteral("calendarEnable"));
            // Disabled while a request is pending, so a second click cannot ask again.
            // `shownRequesting_` brings about the rebuild that changes the button back.
            enable->setEnabled(!manager_.isRequestingAccess());
            connect(enable, &QPushButton::clicked, this, [this] { manager_.requestAccess(); });
            permission.form->addRow(plainLabel(QStringLiteral("Calendar access"), permission.box), enable);
        } else {
            // There is no permission page to open here: the explanation stands alone.
            permission.form->addRow(note(QStringLiteral("KyroZand needs the desktop's calendar service "
                                                        "(evolution-data-server) to show your events."),
                                         permission.box));
        }
    }
    // Must come before the old boxes are hidden: Qt moves the focus on by itself when the widget
    // that has it disappears.
    handOver.handTo(QList<QWidget*>(dynamic_.cbegin(), dynamic_.cend()), hideAllDay_);
    for (QGroupBox* box : old) {
        // Hidden at once so that old and new sections are not seen together, but deleted only from
        // the event loop, after a click handler of one of their buttons has returned.
        box->hide();
        box->deleteLater();
    }
    // New checkboxes start unchecked and did not exist at the first call above; this one gives
    // them their real state.
    syncToggles();
}

void CalendarSettingsView::syncToggles() {
    {
        // Without the blockers `setChecked` would emit `toggled`, and the handlers would write the
        // value just read back into the manager.
        const QSignalBlocker blockAllDay(hideAllDay_);
        const QSignalBlocker blockMultiDay(hideMultiDay_);
        hideAllDay_->setChecked(manager_.hideAllDayEvents());
        hideMultiDay_->setChecked(manager_.hideMultiDayEvents());
    }
    for (QCheckBox* toggle : calendarToggles()) {
        const QSignalBlocker block(toggle);
        toggle->setChecked(manager_.isEnabled(toggle->property("calendarID").toString()));
    }
}

} // namespace kyrozand
