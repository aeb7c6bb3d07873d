#pragma once

// The notification the workspace rail posts when it asks the settings window for its
// modules pane. The settings window answers it while it is open; the user-defaults
// flag "settings.openModules" covers a settings window that is not open yet.

#include <QObject>
#include <QString>

namespace kyrozand {

class WorkspaceNotifications final : public QObject {
    Q_OBJECT
public:
    static inline const QString showModuleSettingsName = QStringLiteral("KyroZand.showModuleSettings");
    static inline const QString openModulesKey = QStringLiteral("settings.openModules");

    [[nodiscard]] static WorkspaceNotifications& shared();
    using QObject::QObject;

    void postShowModuleSettings() { Q_EMIT showModuleSettings(); }

Q_SIGNALS:
    // "KyroZand.showModuleSettings"
    void showModuleSettings();
};

} // namespace kyrozand
