#pragma once

// The "Calendar" pane: the two event filters, and while the calendar service answers, a
// checkbox for every calendar grouped by account with buttons to select or deselect
// them all; otherwise the state of the calendar service.

#include <QList>

#include "Settings/SettingsForm.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace kyrozand {

class CalendarManager;

class CalendarSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    explicit CalendarSettingsView(CalendarManager& manager, QWidget* parent = nullptr);

    [[nodiscard]] QCheckBox* hideAllDayToggle() const { return hideAllDay_; }
    [[nodiscard]] QCheckBox* hideMultiDayToggle() const { return hideMultiDay_; }
    // The checkboxes of the calendars, in the order shown; each carries the calendar's
    // identifier in the property "calendarID".
    [[nodiscard]] QList<QCheckBox*> calendarToggles() const;
    [[nodiscard]] QList<QGroupBox*> sections() const { return dynamic_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void syncToggles();

    CalendarManager& manager_;
    QCheckBox* hideAllDay_ = nullptr;
    QCheckBox* hideMultiDay_ = nullptr;
    QList<QGroupBox*> dynamic_;
    int shownStatus_ = -1;
    bool shownRequesting_ = false;
    QString shownGroups_;
};

} // namespace kyrozand
