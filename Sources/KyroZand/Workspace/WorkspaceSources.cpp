/*
 * Builds each snapshot by calling whichever entries are filled; the shared instance is made on
 * first use, with the application object existing then as its parent.
 */
#include "Workspace/WorkspaceSources.h"

#include <QCoreApplication>

namespace kyrozand {

WorkspaceNeighbours& WorkspaceNeighbours::shared() {
    static WorkspaceNeighbours* instance = new WorkspaceNeighbours(QCoreApplication::instance());
    return *instance;
}

WorkspaceSources WorkspaceNeighbours::read() const {
    WorkspaceSources sources;
    if (plugins)
        sources.plugins = plugins();
    if (automations)
        sources.automations = automations();
    return sources;
}

} // namespace kyrozand
