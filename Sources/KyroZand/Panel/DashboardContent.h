#pragma once

// What the open panel shows below its header, chosen from the panel's tab text, and
// which tool the tools view shows. Comparisons are exact: "tray" is not "Tray".

#include <QList>
#include <QString>
#include <QStringList>

namespace kyrozand {

enum class DashboardContent { workspace, tray, tools };

// "Tray": the tray card; "Tools" and "Automations": the tools view; every other text
// ("Zand", "Modules", "Google", anything stored) the display's workspace.
[[nodiscard]] DashboardContent dashboardContent(const QString& tab);

enum class PanelTool { workflows, timers, notes, todos, shortcuts, mirror };

// The sidebar's tools in order: "Workflows", "Timers", "Notes", "To-dos", "Shortcuts",
// "Mirror". A new tools view starts on the first.
[[nodiscard]] const QStringList& panelToolNames();
// The tool shown for a selected name; names outside the list show the timers.
[[nodiscard]] PanelTool panelTool(const QString& name);

// One file or folder chosen with "Add Files…", as the shelf receives it.
struct ShelfFileChoice {
    QString path;        // absolute, cleaned
    QString displayName; // the last path component
    friend bool operator==(const ShelfFileChoice&, const ShelfFileChoice&) = default;
};

// The chosen paths in their order, made absolute and cleaned; paths where nothing
// exists any more are left out. Folders count like files.
[[nodiscard]] QList<ShelfFileChoice> shelfFileChoices(const QStringList& chosenPaths);

} // namespace kyrozand
