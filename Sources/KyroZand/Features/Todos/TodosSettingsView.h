#pragma once

// The settings window's "To-dos" pane: the auto-archive delay, whether the widget shows
// its archive section, and the archive's size with a button that empties it. Controls
// write the user defaults at once and follow changes made elsewhere; the pane never
// rewrites a value by itself.

#include "Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kyrozand {

class TodosStore;
class UserDefaults;

class TodosSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    struct Choice {
        const char* label;
        double hours;
    };
    static const Choice kChoices[7];

    TodosSettingsView(TodosStore& store, UserDefaults& defaults, QWidget* parent = nullptr);

    [[nodiscard]] QComboBox* delayPicker() const { return delay_; }
    [[nodiscard]] QCheckBox* showArchivedToggle() const { return showArchived_; }
    [[nodiscard]] QLabel* archivedCount() const { return count_; }
    [[nodiscard]] QPushButton* clearButton() const { return clear_; }

private:
    void showDelay();
    void showArchive();
    void delayChosen(int index);

    TodosStore& store_;
    UserDefaults& defaults_;
    QComboBox* delay_ = nullptr;
    QCheckBox* showArchived_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* clear_ = nullptr;
};

} // namespace kyrozand
