#pragma once

// The one owner of the user's workflows on the application side: the library and the
// run history in the workflow engine's two files, the single run in progress (live or
// simulated) with its review checkpoints and action steps, and the two built-in
// participants of the action bus that offer the shared manual workflows and the
// "notice" and "shortcut" utilities.
//
// Everything runs on the main thread. Time comes from an injected scheduler and
// clock, so tests drive the 0.1 s action looks, the 5 s progress forwarding, the
// 120 s checkpoints and the 125 s shortcut limit themselves. A library or history that
// cannot be read puts the store into recovery for the rest of the program: both files
// stay exactly as they were and every save and run is refused.

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Plugins/BuiltInParticipant.h"
#include "Support/MainScheduler.h"
#include "zand/ActionRecords.h"
#include "zand/PluginBusMessage.h"
#include "zand/RouterClock.h"
#include "zand/workflows/WorkflowDocument.h"
#include "zand/workflows/WorkflowExecution.h"
#include "zand/workflows/WorkflowHistoryWriter.h"
#include "zand/workflows/WorkflowTimeline.h"

namespace zand {
class ActionRouter;
}

namespace kyrozand {

class FileNotice;
class ShortcutsProcess;
struct ShortcutsProcessRun;

class AutomationStore final : public QObject {
    Q_OBJECT
public:
    static inline const std::string automationsID = "local.kyrozand.automations";
    static inline const std::string utilitiesID = "local.kyrozand.utilities";
    static inline const QString automationsName = QStringLiteral("Automations");
    static inline const QString utilitiesName = QStringLiteral("Zand utilities");
    static inline const std::string automationsFingerprint = "workflow-engine-v1";
    static inline const std::string utilitiesFingerprint = "workflow-utilities-v1";

    static constexpr std::size_t maximumSharedWorkflows = 32;
    static constexpr std::chrono::milliseconds actionLook{100};
    static constexpr std::chrono::seconds progressForwarding{5};
    static constexpr std::chrono::seconds checkpointTime{120};
    static constexpr std::chrono::seconds shortcutTime{125};
    static constexpr std::chrono::seconds shortcutGrace{2};

    static constexpr const char* initialMessage = "Build a workflow, simulate it, then run it.";
    static constexpr const char* recoveryText =
        "Workflow storage needs recovery. The original files were kept.";
    static constexpr const char* invalidSize = "Invalid workflow size or title.";
    static constexpr const char* tooManyShared = "This preview supports up to 32 shared manual workflows.";
    static constexpr const char* alreadyRunning = "A workflow is already running.";
    static constexpr const char* alreadyHandled = "This run was already handled. Nothing was repeated.";
    static constexpr const char* armFirst = "Arm this event workflow, or simulate it with recorded inputs.";
    static constexpr const char* historyNotStarted = "Run history could not be saved. Nothing was started.";
    static constexpr const char* historyStopping = "History could not be saved; execution is stopping.";
    static constexpr const char* actionChanged = "This module action changed or disconnected.";
    static constexpr const char* accessMissing = "Action access is missing or has changed. Nothing was run.";
    static constexpr const char* resultUnavailable = "The action result is unavailable.";
    static constexpr const char* actionIncomplete = "Action did not complete.";
    static constexpr const char* sharedWorkflowGone =
        "The shared workflow changed or was removed. Nothing was run.";
    static constexpr const char* shortcutFinished = "Shortcut finished";
    static constexpr const char* shortcutFailed = "Shortcut stopped or failed; previous effects may remain.";
    static constexpr const char* shortcutNotStarted = "The Shortcut could not start.";
    static constexpr std::size_t maximumArmed = 32;
    static constexpr std::size_t maximumEvents = 4096;
    static constexpr const char* tooManyArmed = "Up to 32 event workflows can be armed.";
    static constexpr const char* chooseEvent =
        "Choose an event start and allow Automations to receive that event in Module settings.";
    static constexpr const char* channelTaken =
        "This preview watches one workflow per event channel. Disarm the other workflow first.";
    static constexpr const char* eventLimit = "The event limit was reached. Restart before arming again.";
    static constexpr const char* watchingStopped = "Event watching stopped because a module or permission changed.";
    static constexpr const char* eventDuringRun = "An event arrived during a run; it was not queued or replayed.";

    using StepOutputs = zand::WorkflowExecution::StepOutputs;
    using Consumer = builtInParticipant::Consumer;
    // How a built-in participant joins the plugin host's tables: its name for the views
    // and the handler that the router's deliveries to it go to.
    using Join = builtInParticipant::Join;

    // The store of the running program, over "$XDG_DATA_HOME/KyroZand/Automations".
    [[nodiscard]] static AutomationStore& shared();
    [[nodiscard]] static AutomationStore* sharedIfMade();
    [[nodiscard]] static std::filesystem::path defaultDirectory();

    // Reads the library and the history, and rewrites the history at once when the read
    // repaired it (runs a previous program left going are stored as interrupted).
    // Never fails.
    AutomationStore(std::filesystem::path directory, MainScheduler& scheduler,
                    zand::RouterClock clock = zand::RouterClock::system(), QObject* parent = nullptr);
    ~AutomationStore() override;

    // --- published state ---------------------------------------------------------
    [[nodiscard]] const std::vector<zand::WorkflowDocument>& documents() const { return documents_; }
    [[nodiscard]] const std::vector<zand::WorkflowTimeline>& history() const { return history_; }
    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] const std::optional<zand::Uuid>& resultRun() const { return resultRun_; }
    [[nodiscard]] const StepOutputs& results() const { return results_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] const std::optional<QString>& checkpoint() const { return checkpoint_; }
    [[nodiscard]] const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> notice);
    // Replaces the one-line status with a sentence of the editor's.
    void setMessage(const QString& text);
    [[nodiscard]] const std::set<zand::Uuid>& armed() const { return armed_; }
    [[nodiscard]] const std::optional<QString>& storageError() const { return storageError_; }
    // A file that could not be read, told to the user as the other stores tell theirs;
    // the program's store posts it when it is made.
    [[nodiscard]] FileNotice& fileNotice() const { return *fileNotice_; }
    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

    // The newest record still running.
    [[nodiscard]] std::optional<zand::WorkflowTimeline> activeRun() const;
    // The router run of the action step in flight while it waits for the user's review.
    [[nodiscard]] std::optional<zand::ActionRun> actionReview() const;

    // --- library -------------------------------------------------------------------
    // Stores the document (moving it to the end of the library). Throws ModuleProblem.
    void save(const zand::WorkflowDocument& document);

    // --- event workflows -------------------------------------------------------------
    // Arms (or disarms) a saved event workflow; the channel subscriptions follow.
    // Arming throws ModuleProblem; disarming never fails.
    void setArmed(const zand::WorkflowDocument& document, bool enabled);
    // Subscribes to the channels of the armed workflows and drops the others.
    void refreshSubscriptions();
    // The channels as last requested from the router.
    [[nodiscard]] const std::vector<zand::PluginActionAddress>& subscriptions() const { return subscriptions_; }
    [[nodiscard]] std::size_t eventCount() const { return events_.size(); }

    // --- run control ---------------------------------------------------------------
    // Starts one run; every refusal lands in `message` (and, for a shared run, in the
    // caller's final update). Never throws.
    void run(const zand::WorkflowDocument& document, bool simulate, zand::PluginValues event,
             bool eventTriggered, StepOutputs fixtures, zand::Uuid id);
    void cancel();
    void continueCheckpoint();
    // Writes what the history still holds back; called when the program quits.
    void flushHistory();

    // Opens the panel on its "Automations" tab; called when a run that another
    // participant started is accepted.
    std::function<void()> presentRun;

    // --- bus participants ------------------------------------------------------------
    // Joins both participants to `router` once. Later calls do nothing.
    void start(zand::ActionRouter& router, const Join& join);
    [[nodiscard]] bool started() const { return router_ != nullptr; }
    // The router the participants joined; none before `start`.
    [[nodiscard]] zand::ActionRouter* router() const { return router_; }
    [[nodiscard]] const zand::RouterClock& clock() const { return clock_; }
    void registerWorkflows();
    // "flow_", the workflow id's 32 hexadecimal digits and "_", then 16 hexadecimal
    // digits of the SHA-256 of the document's sorted compact JSON.
    [[nodiscard]] static std::string actionID(const zand::WorkflowDocument& document);
    // The router's catalog without the automations participant's own entries.
    [[nodiscard]] std::vector<zand::PluginCatalogEntry> catalog() const;
    void receive(const zand::PluginBusMessage& message);
    void utility(const zand::PluginBusMessage& message);
    [[nodiscard]] zand::PluginRunUpdate sharedUpdate(const zand::WorkflowTimeline& timeline) const;
    void completeShared(const zand::Uuid& id, zand::PluginRunPhase phase);

    // Where the shortcut action finds its tool; the default reads the settings.
    std::function<QString()> shortcutTool;
    [[nodiscard]] std::size_t runningShortcuts() const { return shortcutProcesses_.size(); }

Q_SIGNALS:
    // Any published property changed.
    void changed();

private:
    // The action step in flight: its router run and the runner's reply.
    struct ActionWait {
        zand::Uuid request;
        zand::WorkflowExecution::ActionReply reply;
        std::optional<zand::MonotonicTime> lastForwarded;
        std::unique_ptr<ScheduledWork> nextLook;
    };

    void recheckArmed();
    void eventArrived(const zand::PluginBusMessage& message);
    void refuse(const zand::Uuid& id, const QString& text);
    void timelineChanged(const zand::WorkflowExecution* execution, const zand::WorkflowTimeline& timeline);
    void runEnded(const zand::Uuid& id, bool simulate, std::exception_ptr error);
    void historyFailed();
    void resetHistoryWriter();
    void send(const std::string& from, zand::PluginBusMessage message);
    [[nodiscard]] std::string cachedActionID(const zand::WorkflowDocument& document);

    void executeAction(const zand::WorkflowNode& node, zand::PluginValues arguments,
                       zand::WorkflowExecution::ActionReply reply);
    void lookAtAction();
    void reviewCheckpoint(const zand::WorkflowNode& node, zand::WorkflowExecution::ReviewReply reply);

    void startShortcut(const zand::Uuid& request, const QString& name);
    void shortcutEnded(const zand::Uuid& request, ShortcutsProcess* process, const ShortcutsProcessRun& run);
    void shortcutOverdue(const zand::Uuid& request);
    void answerUtility(const zand::Uuid& request, zand::PluginRunPhase phase, const std::string& message);

    std::filesystem::path directory_;
    MainScheduler& scheduler_;
    zand::RouterClock clock_;
    zand::WorkflowFiles files_;
    std::unique_ptr<zand::WorkflowHistoryWriter> writer_;
    std::unique_ptr<ScheduledWork> writerWake_;

    std::vector<zand::WorkflowDocument> documents_;
    // Each document's encoded text, in library order; empty until first needed. A save
    // encodes only the workflow it changes.
    std::vector<std::string> encoded_;
    std::vector<zand::WorkflowTimeline> history_;
    bool busy_ = false;
    std::optional<zand::Uuid> resultRun_;
    StepOutputs results_;
    QString message_ = QString::fromUtf8(initialMessage);
    std::optional<QString> checkpoint_;
    std::optional<QString> notice_;
    std::set<zand::Uuid> armed_;
    std::vector<zand::PluginActionAddress> subscriptions_;
    std::set<zand::Uuid> events_;
    std::optional<QString> storageError_;
    FileNotice* fileNotice_ = nullptr;

    std::shared_ptr<zand::WorkflowExecution> execution_;
    std::optional<zand::Uuid> currentAction_;
    std::unique_ptr<ActionWait> actionWait_;
    std::optional<zand::WorkflowExecution::ReviewReply> checkpointReply_;
    // Identifies the checkpoint now waiting: a review timer cancels only its own.
    std::uint64_t checkpointToken_ = 0;
    std::vector<std::unique_ptr<ScheduledWork>> reviewTimers_;

    zand::ActionRouter* router_ = nullptr;
    // The action id last worked out for each shared workflow, with the document it was
    // worked out from: a save re-registers all 32, and hashing each again would cost
    // more than writing the whole library.
    std::map<zand::Uuid, std::pair<zand::WorkflowDocument, std::string>> actionIDs_;
    std::map<zand::Uuid, zand::Uuid> sharedRuns_;
    std::map<zand::Uuid, std::int64_t> sharedStepCounts_;

    std::map<zand::Uuid, QPointer<ShortcutsProcess>> shortcutProcesses_;
    std::map<zand::Uuid, std::unique_ptr<ScheduledWork>> shortcutTimers_;
    std::vector<std::unique_ptr<ScheduledWork>> shortcutKills_;
};

} // namespace kyrozand
