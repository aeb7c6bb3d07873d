#pragma once

// The decisions of the plugin stage and the closed panel's plugin line, kept apart
// from the widgets that draw them: which plugins get a card, which panel and content
// kind a card shows, the sizes derived from the workspace stage, the caption texts,
// which waiting run a card overlays and which plugin the activity line follows.

#include <QSizeF>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Plugins/NativePluginRecord.h"
#include "zand/ActionRecords.h"
#include "zand/PluginSnapshot.h"

namespace kyrozand::PluginStageRules {

// What a dashboard panel shows, the first kind that applies.
enum class PanelKind { customView, collection, forms, controlCards, diagrams, media, sections };

// The records that get a card on `displayID`, in the store's order; only `pluginID`
// when one is given.
[[nodiscard]] std::vector<const NativePluginRecord*>
shownPlugins(const std::vector<NativePluginRecord>& plugins, const std::string& displayID,
             const std::optional<std::string>& pluginID);

// The chosen panel, or the first when the choice is gone; none without panels.
[[nodiscard]] const zand::PluginPanel* resolvedPanel(const zand::PluginSnapshot& snapshot,
                                                     const std::optional<std::string>& chosen);

// `hasViewRoot`: whether the host offers the plugin's view folder now.
[[nodiscard]] PanelKind panelKind(const zand::PluginPanel& panel, bool hasViewRoot);

// Whether the summary column sits beside the stage: no panel, or a panel of plain
// sections or media.
[[nodiscard]] bool showsSideColumn(const zand::PluginPanel* panel);
// Whether the stage column is there at all.
[[nodiscard]] bool showsStageColumn(const zand::PluginSnapshot& snapshot);

[[nodiscard]] double stageHeight(const std::optional<QSizeF>& stage);
[[nodiscard]] double sideColumnWidth(const std::optional<QSizeF>& stage);
[[nodiscard]] double actionButtonWidth(const std::optional<QSizeF>& stage, std::size_t actions);
// The width of each action button, given the width each label needs (symbol and
// margins included): the equal width above where a label fits it, the label's own
// width where it does not, as far as the row has room.
[[nodiscard]] std::vector<double> actionButtonWidths(const std::optional<QSizeF>& stage,
                                                     const std::vector<double>& natural);

// The progress caption of the diagram header: "42% · " and the first field's value,
// else the badge; nothing without progress.
[[nodiscard]] std::optional<QString> progressText(const zand::PluginSnapshot& snapshot);
// The section grid's caption: the panel's title, and " · " with the badge.
[[nodiscard]] QString sectionCaption(const zand::PluginPanel& panel, const zand::PluginSnapshot& snapshot);

// The chosen diagram of a panel, or its first when the choice is gone; none without
// diagrams.
[[nodiscard]] const zand::PluginDiagram* selectedDiagram(const zand::PluginPanel& panel,
                                                         const std::optional<std::string>& chosen);

// The first run this plugin asked of another participant that waits for review.
[[nodiscard]] std::optional<zand::ActionRun> reviewRun(const std::vector<zand::ActionRun>& runs,
                                                       const std::string& pluginID);

// The stopped card's line and whether it offers "Restart".
[[nodiscard]] QString stoppedText(const std::optional<QString>& status);
[[nodiscard]] bool offersRestart(const std::optional<QString>& status);

// Diagram choices are kept per plugin and panel, so two pairs whose texts join to the
// same string stay apart.
using DiagramKey = std::pair<std::string, std::string>;

// The plugin the closed panel's line follows on `displayID`, given the display's
// workspace selection.
[[nodiscard]] const NativePluginRecord* activityPlugin(const std::vector<NativePluginRecord>& plugins,
                                                       const std::string& displayID,
                                                       const std::optional<QString>& selection);

struct ActivityLine {
    QString text;
    QString accessibleName;
};
[[nodiscard]] ActivityLine activityLine(const NativePluginRecord& plugin,
                                        const zand::PluginSnapshot* snapshot);

} // namespace kyrozand::PluginStageRules
