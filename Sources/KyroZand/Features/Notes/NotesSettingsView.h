#pragma once

#include "Settings/SettingsForm.h"

class QComboBox;
class QLabel;
class QSlider;

namespace kyrozand {

class NotesStore;
class UserDefaults;

// The "Notes" pane of the settings window: the editor's font size, the order of the
// note list, how many notes there are, and a button that shows the notes file in the
// file manager. Controls write their user-defaults value the moment they change; the
// pane never rewrites a stored value by itself.
class NotesSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    NotesSettingsView(NotesStore& store, UserDefaults& defaults, QWidget* parent = nullptr);

    [[nodiscard]] QSlider* fontSizeSlider() const { return slider_; }
    [[nodiscard]] QLabel* fontSizeText() const { return sizeText_; }
    [[nodiscard]] QComboBox* sortPicker() const { return picker_; }
    [[nodiscard]] QLabel* noteCount() const { return count_; }

    // "13 pt" for 13 or 13.5; a value that is not a finite number, or does not fit an
    // integer, shows as "– pt".
    [[nodiscard]] static QString fontSizeText(double points);

private:
    void fill();

    NotesStore& store_;
    UserDefaults& defaults_;
    QSlider* slider_ = nullptr;
    QLabel* sizeText_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLabel* count_ = nullptr;
};

} // namespace kyrozand
