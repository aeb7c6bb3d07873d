#pragma once

// The Live Activities pane: which activities the closed panel shows beside the notch.

#include <QList>

#include "Settings/SettingsForm.h"

class QCheckBox;

namespace kyrozand {

class SettingsStore;

class LiveActivitySettingsView final : public SettingsForm {
    Q_OBJECT
public:
    explicit LiveActivitySettingsView(SettingsStore& settings, QWidget* parent = nullptr);

private:
    void refresh();

    struct Toggle {
        QCheckBox* box;
        QString key;
        bool (SettingsStore::*read)() const;
    };

    SettingsStore& settings_;
    QList<Toggle> toggles_;
};

} // namespace kyrozand
