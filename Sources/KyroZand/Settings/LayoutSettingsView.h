#pragma once

// The Layout pane: which tabs an open panel offers, the tab it starts on and the home
// tab's layout.

#include <QList>

#include "Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;

namespace kyrozand {

class SettingsStore;

class LayoutSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    explicit LayoutSettingsView(SettingsStore& settings, QWidget* parent = nullptr);

private:
    void refresh();

    SettingsStore& settings_;
    QList<QCheckBox*> tabToggles_;
    QComboBox* defaultTab_ = nullptr;
    QComboBox* homeLayout_ = nullptr;
};

} // namespace kyrozand
