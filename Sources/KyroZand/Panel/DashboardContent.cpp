/*
 * Maps stored tab and tool texts to enum values, with a fallback for unknown text, and turns
 * chosen paths into entries for the shelf.
 */
#include "Panel/DashboardContent.h"

#include <QDir>
#include <QFileInfo>

namespace kyrozand {

DashboardContent dashboardContent(const QString& tab) {
    if (tab == QLatin1String("Modules") || tab == QLatin1String("Google"))
        return DashboardContent::workspace;
    if (tab == QLatin1String("Tray"))
        return DashboardContent::tray;
    if (tab == QLatin1String("Tools") || tab == QLatin1String("Automations"))
        return DashboardContent::tools;
    return DashboardContent::workspace;
}

// Built on the first call and kept for the program's life, so the returned reference stays valid.
const QStringList& panelToolNames() {
    static const QStringList names{QStringLiteral("Workflows"), QStringLiteral("Timers"),
                                   QStringLiteral("Notes"),     QStringLiteral("To-dos"),
                                   QStringLiteral("Shortcuts"), QStringLiteral("Mirror")};
    return names;
}

PanelTool panelTool(const QString& name) {
    if (name == QLatin1String("Workflows"))
        return PanelTool::workflows;
    if (name == QLatin1String("Notes"))
        return PanelTool::notes;
    if (name == QLatin1String("To-dos"))
        return PanelTool::todos;
    if (name == QLatin1String("Shortcuts"))
        return PanelTool::shortcuts;
    if (name == QLatin1String("Mirror"))
        return PanelTool::mirror;
    // "Timers" has no test of its own and arrives here with the unknown names.
    return PanelTool::timers;
}

QList<ShelfFileChoice> shelfFileChoices(const QStringList& chosenPaths) {
    QList<ShelfFileChoice> choices;
    for (const QString& chosen : chosenPaths) {
        if (chosen.isEmpty())
            continue;
        // Cleaning drops a trailing slash, so "/home/a/" becomes "/home/a" and its name is "a",
        // not empty. Duplicates are kept.
        const QString path = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        QString name = info.fileName();
        // The root "/" has no last component, so its path serves as the name.
        if (name.isEmpty())
            name = path;
        choices.append({path, name});
    }
    return choices;
}

} // namespace kyrozand
