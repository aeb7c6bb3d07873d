/*
 * Hands out one notification object, made on first use and parented to the application object.
 */
#include "Workspace/WorkspaceNotifications.h"

#include <QCoreApplication>

namespace kyrozand {

WorkspaceNotifications& WorkspaceNotifications::shared() {
    static WorkspaceNotifications* instance = new WorkspaceNotifications(QCoreApplication::instance());
    return *instance;
}

} // namespace kyrozand
