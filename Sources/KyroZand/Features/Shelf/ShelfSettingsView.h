#pragma once

// The settings window's "Tray" pane: the three Tray switches and a note on where Tray
// content lives. Each switch writes its key at once and follows the stored value.

#include <QList>

#include "Settings/SettingsForm.h"

class QCheckBox;

namespace kyrozand {

class UserDefaults;

class ShelfSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    explicit ShelfSettingsView(UserDefaults& defaults, QWidget* parent = nullptr);

    [[nodiscard]] QCheckBox* toggle(const QString& key) const;

private:
    void fill();

    UserDefaults& defaults_;
    QList<QPair<QString, QCheckBox*>> toggles_;
};

} // namespace kyrozand
