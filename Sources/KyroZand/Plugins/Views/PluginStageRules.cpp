/*
 * Decides what the plugin stage and the activity line show, and how wide or high the parts are,
 * from the values passed in. The functions keep no state and touch no widgets, so they can be
 * called in any order. Pointers they return lead into the caller's vector or snapshot and last
 * only as long as that data stays in place. Without a stage size, fixed measures apply.
 */
#include "Plugins/Views/PluginStageRules.h"

#include <algorithm>
#include <cmath>

namespace kyrozand::PluginStageRules {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

std::vector<const NativePluginRecord*> shownPlugins(const std::vector<NativePluginRecord>& plugins,
                                                    const std::string& displayID,
                                                    const std::optional<std::string>& pluginID) {
    std::vector<const NativePluginRecord*> shown;
    for (const NativePluginRecord& plugin : plugins) {
        // These tests also hold for a plugin asked for by id: if it is disabled or hidden on this
        // display, the result is empty.
        if (!plugin.enabled || plugin.hiddenDisplayIDs.contains(displayID))
            continue;
        if (pluginID && *pluginID != plugin.manifest.id)
            continue;
        shown.push_back(&plugin);
    }
    return shown;
}

const zand::PluginPanel* resolvedPanel(const zand::PluginSnapshot& snapshot,
                                       const std::optional<std::string>& chosen) {
    // The list can be absent or present but empty; both must be ruled out before front() is used
    // below.
    if (!snapshot.panels || snapshot.panels->empty())
        return nullptr;
    if (chosen) {
        for (const zand::PluginPanel& panel : *snapshot.panels)
            if (panel.id == *chosen)
                return &panel;
    }
    return &snapshot.panels->front();
}

PanelKind panelKind(const zand::PluginPanel& panel, bool hasViewRoot) {
    // The order of the tests is the precedence. A custom view counts only while its folder is
    // offered, so a panel with a custom view and cards shows its cards until then. An empty
    // diagram list is passed over and leaves the panel to media or sections.
    if (panel.customView && hasViewRoot)
        return PanelKind::customView;
    if (panel.collection)
        return PanelKind::collection;
    if (panel.forms)
        return PanelKind::forms;
    if (panel.cards)
        return PanelKind::controlCards;
    if (panel.diagrams && !panel.diagrams->empty())
        return PanelKind::diagrams;
    if (panel.usesMedia)
        return PanelKind::media;
    return PanelKind::sections;
}

const zand::PluginDiagram* selectedDiagram(const zand::PluginPanel& panel,
                                           const std::optional<std::string>& chosen) {
    if (!panel.diagrams || panel.diagrams->empty())
        return nullptr;
    if (chosen)
        for (const zand::PluginDiagram& diagram : *panel.diagrams)
            if (diagram.id == *chosen)
                return &diagram;
    return &panel.diagrams->front();
}

bool showsSideColumn(const zand::PluginPanel* panel) {
    return panel == nullptr ||
           (!panel->diagrams && !panel->cards && !panel->forms && !panel->collection && !panel->customView);
}

bool showsStageColumn(const zand::PluginSnapshot& snapshot) {
    return snapshot.media.has_value() || snapshot.panels.has_value();
}

double stageHeight(const std::optional<QSizeF>& stage) {
    // A stage 600 high gives 440; one 250 high would give 90 and is raised to 110.
    return stage ? std::max(110.0, stage->height() - 160.0) : 250.0;
}

double sideColumnWidth(const std::optional<QSizeF>& stage) {
    // A stage 600 wide gives 198; at 1000 the share would be 330 and is capped at 240.
    return stage ? std::min(240.0, 0.33 * stage->width()) : 231.0;
}

double actionButtonWidth(const std::optional<QSizeF>& stage, std::size_t actions) {
    if (actions == 0)
        return 92.0;
    // The row loses 32 of the stage's width, and 8 goes between neighbouring buttons. A stage 700
    // wide leaves 668, the same as without a stage: four buttons get (668 - 24) / 4 = 161 each,
    // while eight would get 76.5 and are held at 92.
    const double available = stage ? stage->width() - 32.0 : 668.0;
    const double n = static_cast<double>(actions);
    return std::max(92.0, (available - 8.0 * (n - 1.0)) / n);
}

// Without a stage, labels needing 300, 200 and 100 start from an equal share of about 217. The
// first is too wide and takes 300, which cuts the share to 176; now the second is too wide and
// takes 200, which leaves 152 for the third. With the two gaps, 300, 200 and 152 fill the 668
// exactly.
std::vector<double> actionButtonWidths(const std::optional<QSizeF>& stage,
                                       const std::vector<double>& natural) {
    const std::size_t n = natural.size();
    const double equal = actionButtonWidth(stage, n);
    const double available = stage ? stage->width() - 32.0 : 668.0;
    // Buttons whose label needs more than the equal share take what it needs; the
    // others share what is left, down to the narrowest width a button has. When even
    // that does not fit, the row scrolls, and no label is cut but one wider than the
    // whole row.
    std::vector<bool> wide(n, false);
    double share = equal;
    // Each widened button lowers the share and may push another label over it, so the pass repeats
    // until none changes. Marks are never taken back, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        double taken = 0;
        std::size_t others = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (wide[i])
                taken += natural[i];
            else
                ++others;
        }
        // Nobody is left to share the rest, and the division below would be by zero. An empty row
        // leaves here too, before n - 1 could wrap around.
        if (others == 0)
            break;
        share = std::min(equal, std::max(92.0, (available - 8.0 * static_cast<double>(n - 1) - taken) /
                                                   static_cast<double>(others)));
        for (std::size_t i = 0; i < n; ++i) {
            if (!wide[i] && natural[i] > share) {
                wide[i] = true;
                changed = true;
            }
        }
    }
    std::vector<double> widths(n);
    // A label wider than the whole row is cut to the row's width, but no button goes under 92,
    // even on a stage too narrow for that.
    for (std::size_t i = 0; i < n; ++i)
        widths[i] = std::max(92.0, std::min(wide[i] ? natural[i] : share, std::max(available, 92.0)));
    return widths;
}

std::optional<QString> progressText(const zand::PluginSnapshot& snapshot) {
    if (!snapshot.progress)
        return std::nullopt;
    // Rounding down keeps 99.9 at "99%", so 100 appears only once it is reached.
    QString result =
        QString::number(static_cast<long long>(std::floor(*snapshot.progress))) + QStringLiteral("% \u00B7 ");
    // The first field wins over the badge even when its value is empty.
    if (!snapshot.fields.empty())
        result += text(snapshot.fields.front().value);
    else if (snapshot.badge)
        result += text(*snapshot.badge);
    return result;
}

QString sectionCaption(const zand::PluginPanel& panel, const zand::PluginSnapshot& snapshot) {
    QString caption = text(panel.title);
    if (snapshot.badge)
        caption += QStringLiteral(" \u00B7 ") + text(*snapshot.badge);
    return caption;
}

std::optional<zand::ActionRun> reviewRun(const std::vector<zand::ActionRun>& runs,
                                         const std::string& pluginID) {
    for (const zand::ActionRun& run : runs)
        if (run.caller == pluginID && run.address.plugin != pluginID &&
            run.update.phase == zand::PluginRunPhase::waitingReview)
            return run;
    return std::nullopt;
}

QString stoppedText(const std::optional<QString>& status) {
    return status.value_or(QStringLiteral("Plugin is stopped"));
}

bool offersRestart(const std::optional<QString>& status) {
    // An absent status differs from "Running" too, so a plugin without one is offered a restart.
    return status != QStringLiteral("Running");
}

const NativePluginRecord* activityPlugin(const std::vector<NativePluginRecord>& plugins,
                                         const std::string& displayID,
                                         const std::optional<QString>& selection) {
    for (const NativePluginRecord& plugin : plugins) {
        if (!plugin.enabled || plugin.hiddenDisplayIDs.contains(displayID) || !plugin.compactActivity)
            continue;
        // Selections carry a "native:" prefix: plugin "clock" matches "native:clock". Without a
        // selection the first eligible plugin is taken; a selection that matches none of them
        // gives null, not another plugin.
        if (!selection || *selection == QStringLiteral("native:") + text(plugin.manifest.id))
            return &plugin;
    }
    return nullptr;
}

ActivityLine activityLine(const NativePluginRecord& plugin, const zand::PluginSnapshot* snapshot) {
    const QString name = text(plugin.manifest.name);
    if (snapshot == nullptr)
        return {QStringLiteral("Plugin unavailable"), name + QStringLiteral(": unavailable")};
    const QString activity = text(snapshot->activity);
    // The visible text leaves out the plugin's name, so the accessible name puts it in front.
    return {activity, name + QStringLiteral(": ") + activity};
}

} // namespace kyrozand::PluginStageRules
