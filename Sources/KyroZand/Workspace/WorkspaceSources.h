#pragma once

// What the workspace reads of the parts of the system that sit beside it: the plugin
// host's records, snapshots and status texts, and the automation store's workflows,
// runs and status. The stage, the rail and the read service take one such snapshot at
// the moment they draw or answer; nothing of it is kept.
//
// The plugin host and the automation store fill their entries in `WorkspaceNeighbours`
// when they start. Until one has, its part of the snapshot is empty, and the workspace
// offers script modules and the built-in items only.

#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zand/PluginIcon.h"
#include "zand/workflows/WorkflowDocument.h"
#include "zand/workflows/WorkflowTimeline.h"

class QWidget;

namespace kyrozand {

// One installed native plugin, as the workspace reads it.
struct WorkspacePlugin {
    QString id; // the manifest id
    QString name;
    QString version;
    bool enabled = true;
    QSet<QString> hiddenDisplayIDs;
    std::optional<zand::PluginIcon> icon;
    // The latest snapshot's activity text and artwork; `activity` is absent while the
    // plugin has published no snapshot.
    std::optional<QString> activity;
    std::optional<QByteArray> iconPNG;
    // The one-line status of the plugin's process, when the host has one.
    std::optional<QString> status;

    bool operator==(const WorkspacePlugin&) const = default;
};

// The saved workflows and their runs.
struct WorkspaceAutomations {
    std::vector<zand::WorkflowDocument> documents; // library order
    std::vector<zand::WorkflowTimeline> history;   // oldest first
    std::set<zand::Uuid> armed;
    QString message;
};

struct WorkspaceSources {
    std::vector<WorkspacePlugin> plugins; // installation order
    WorkspaceAutomations automations;
};

// Where the plugin host and the automation store plug into the workspace. An entry
// left empty reads as "nothing installed".
class WorkspaceNeighbours final : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static WorkspaceNeighbours& shared();
    using QObject::QObject;

    std::function<std::vector<WorkspacePlugin>()> plugins;
    std::function<WorkspaceAutomations()> automations;

    // The views the stage and the closed panel embed from them: a plugin's stage
    // inside the given stage size, the card of one workflow, and the plugins'
    // activity line of a display.
    std::function<QWidget*(const QString& displayID, const QString& pluginID, QSizeF stageSize,
                           QWidget* parent)>
        pluginStage;
    std::function<QWidget*(const zand::Uuid& workflowID, QWidget* parent)> workflowCard;
    std::function<QWidget*(const QString& displayID, QWidget* parent)> pluginActivity;

    [[nodiscard]] WorkspaceSources read() const;

Q_SIGNALS:
    // Something an entry reads changed: the workspace views redraw.
    void changed();
};

} // namespace kyrozand
