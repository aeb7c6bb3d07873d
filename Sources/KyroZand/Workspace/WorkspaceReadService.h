#pragma once

// The workspace read service: a built-in participant of the action bus through which
// plugins and workflows read what each display's workspace shows, which plugins and
// modules are installed, which action and workflow runs exist and which workflows are
// saved. It offers four read-only actions and answers each execute at once, inside
// the router's delivery, with one page of rows. It never changes a store.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "Plugins/BuiltInParticipant.h"
#include "Workspace/WorkspaceContextPage.h"
#include "Workspace/WorkspaceSources.h"
#include "zand/ActionRecords.h"
#include "zand/ModuleRecords.h"
#include "zand/PluginAction.h"
#include "zand/PluginBusMessage.h"
#include "zand/RouterClock.h"

namespace zand {
class ActionRouter;
}

namespace kyrozand {

class ModuleStageStore;
class ModuleStore;

class WorkspaceContextService final : public QObject {
    Q_OBJECT
public:
    static inline const std::string participantID = "local.kyrozand.workspace";
    static inline const QString participantName = QStringLiteral("Zand workspace");
    static inline const std::string fingerprint = "workspace-context-v1";

    using Row = WorkspaceContextPage::Row;
    using Rows = std::vector<Row>;
    using Consumer = builtInParticipant::Consumer;
    // How a built-in participant joins the plugin host's tables: its name for the
    // views, and the handler the router's deliveries to it go to.
    using Join = builtInParticipant::Join;

    // A connected screen: its name, and its display key.
    struct Screen {
        QString name;
        QString displayKey;
    };
    using Screens = std::function<std::vector<Screen>()>;

    // The four read actions, all read-only, in this order, and no channels.
    [[nodiscard]] static const zand::PluginRegistration& registration();

    WorkspaceContextService(ModuleStore& modules, ModuleStageStore& stage, WorkspaceNeighbours& neighbours,
                            Screens screens, zand::RouterClock clock = zand::RouterClock::system(),
                            QObject* parent = nullptr);

    // Joins the bus once: names itself and hands its handler to `join`, connects to
    // the router and registers. Later calls do nothing.
    void start(zand::ActionRouter& router, const Join& join);
    [[nodiscard]] bool started() const { return router_ != nullptr; }

    // The rows of each action, from the given state of the stores.
    [[nodiscard]] static Rows workspaceRows(const std::vector<Screen>& screens,
                                            const WorkspaceSources& sources,
                                            const std::vector<zand::InstalledModule>& installed,
                                            const ModuleStageStore& stage);
    [[nodiscard]] static Rows moduleRows(const WorkspaceSources& sources,
                                         const std::vector<zand::InstalledModule>& installed);
    [[nodiscard]] static Rows runRows(const std::vector<zand::ActionRun>& runs,
                                      const WorkspaceSources& sources);
    [[nodiscard]] static Rows workflowRows(const WorkspaceSources& sources);

private:
    void receive(const zand::PluginBusMessage& message);
    [[nodiscard]] Rows rows(const std::string& action) const;
    void answer(const zand::Uuid& requestID, zand::PluginRunUpdate update);

    ModuleStore& modules_;
    ModuleStageStore& stage_;
    WorkspaceNeighbours& neighbours_;
    Screens screens_;
    zand::RouterClock clock_;
    zand::ActionRouter* router_ = nullptr;
};

} // namespace kyrozand
