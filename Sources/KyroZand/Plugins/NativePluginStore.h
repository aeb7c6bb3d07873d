#pragma once

// The one owner of what the application knows about native plugins: the installed
// records and their index file, each plugin's status text, the store-wide notice,
// the application's action router, and the start and stop of plugin workers (through
// its launcher). It also keeps the plugins' agenda contributions for the calendar and
// the form runs it started for the stage's form cards.
//
// Every change is written to the index first and published only after the write
// succeeded. An index that cannot be read puts the store in recovery for the rest of
// the run: the list stays empty, the file is never touched and every write is
// refused.
//
// Installs and restores read and copy whole bundles, so their bundle work runs off
// the main thread under a time limit (`PluginBackgroundWork`) and finishes here
// against the list published by then; one install or restore runs at a time, the
// next waits for it. Completions are called on the main thread.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Features/Hud/PluginVolumeRegistry.h"
#include "Plugins/NativePluginBundle.h"
#include "Plugins/NativePluginRecord.h"
#include "Plugins/PluginAgendaCache.h"
#include "Plugins/PluginBackgroundWork.h"
#include "Plugins/PluginFormRuns.h"
#include "Plugins/PluginLauncher.h"
#include "Plugins/PluginSession.h"
#include "zand/ActionRouter.h"
#include "zand/PluginPresentationGate.h"
#include "zand/PluginTransientCaption.h"
#include "zand/PluginViewRelay.h"
#include "zand/PluginViewResourceBroker.h"

namespace kyrozand {

class FileNotice;
class WakeWatcher;

class NativePluginStore final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* reservedPrefix = "local.kyrozand.";
    static constexpr const char* grantsRecoveryNotice =
        "Action permissions need recovery. The original file was kept, and access stays denied until it is "
        "repaired.";
    static constexpr const char* recoveryNotice =
        "Plugin storage needs recovery. The original file was kept.";
    static constexpr std::chrono::milliseconds healthInterval{2000};
    static constexpr std::chrono::milliseconds silenceLimit{15'000};
    static constexpr std::chrono::milliseconds frameLifetime{5'000};
    static constexpr std::chrono::milliseconds frameSpacing{120};
    static constexpr const char* starting = "Starting\u2026";
    static constexpr const char* running = "Running";
    static constexpr const char* notResponding = "Plugin stopped responding. Restart it when ready.";
    static constexpr const char* pluginStopped = "Plugin stopped. Restart it when ready.";
    // Added to the update and restore notices when grants were bound to the replaced copy.
    static constexpr const char* accessNotKept =
        "Action access granted to the replaced version must be granted again.";
    static constexpr const char* invalidData = "Plugin sent invalid data.";
    static constexpr const char* actionNotSent = "Plugin connection ended. The action was not retried.";

    // The time rules read these; tests put in their own.
    using Instant = std::chrono::steady_clock::time_point;
    struct Clock {
        std::function<zand::Date()> wall = [] { return zand::Date::now(); };
        std::function<Instant()> monotonic = [] { return std::chrono::steady_clock::now(); };
    };

    // The folder's installed copy of a bundle: "<directory>/<folder>/Plugin.app".
    static constexpr const char* bundleName = "Plugin.app";

    // The store of the running program: "$XDG_DATA_HOME/KyroZand/Plugins", sleep and
    // wake from the system's watcher.
    [[nodiscard]] static NativePluginStore& shared();
    [[nodiscard]] static std::filesystem::path defaultDirectory();

    // Reads the index at once; never fails (a failed read enters recovery). Creates no
    // folder and no file and launches nothing.
    explicit NativePluginStore(std::filesystem::path directory, WakeWatcher* wake = nullptr,
                               QObject* parent = nullptr);
    ~NativePluginStore() override;

    // --- published state ---------------------------------------------------------
    [[nodiscard]] const std::vector<NativePluginRecord>& plugins() const { return plugins_; }
    [[nodiscard]] const NativePluginRecord* plugin(const std::string& id) const;
    [[nodiscard]] const std::map<std::string, QString>& status() const { return status_; }
    [[nodiscard]] std::optional<QString> status(const std::string& id) const;
    // Under a status that says the plugin ended: where its error output is kept, when it
    // wrote any ("Its error output is in ~/.local/state/KyroZand/logs/plugin-<id>.log.").
    [[nodiscard]] std::optional<QString> statusDetails(const std::string& id) const;
    [[nodiscard]] const std::optional<QString>& notice() const { return notice_; }
    // The views set it to the sentence of a failure they meet.
    void setNotice(std::optional<QString> notice);
    [[nodiscard]] bool storageFailed() const { return storageFailed_; }
    // An index that could not be read, told to the user as the other stores tell theirs;
    // the program's store posts it when it is made.
    [[nodiscard]] FileNotice& fileNotice() const { return *fileNotice_; }
    // The action router's grants file (the user's "Allow access for" choices) that
    // could not be loaded: kept as it was, and all access denied until it is repaired.
    [[nodiscard]] FileNotice& grantsNotice() const { return *grantsNotice_; }

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] std::filesystem::path index() const;
    [[nodiscard]] zand::ActionRouter& actionRouter() { return *router_; }
    // The plugins' volume controls; a stopped worker's controls leave it.
    [[nodiscard]] PluginVolumeRegistry& volumeRegistry() { return *volumeRegistry_; }
    [[nodiscard]] bool started() const { return timer_ != nullptr; }

    // Replaces the launcher (the default runs nothing); the store owns it.
    void setLauncher(std::unique_ptr<PluginLauncher> launcher);
    void setClock(Clock clock);
    // Whether the health timer is counting (it rests while there is nothing to check).
    [[nodiscard]] bool healthTimerActive() const { return timer_ != nullptr && timer_->isActive(); }
    // The running plugin's silence deadline, counted down on its own timer; none while
    // the store is stopped or the plugin does not run.
    [[nodiscard]] const QTimer* silenceDeadline(const std::string& id) const;
    [[nodiscard]] PluginLauncher& launcher() { return *launcher_; }
    // The bundle work's time limit.
    [[nodiscard]] PluginBackgroundWork& backgroundWork() { return work_; }

    // --- life cycle ----------------------------------------------------------------
    // Starts the health timer and follows sleep and wake; the enabled plugins are
    // launched on the next turn of the event loop. A second call while started does
    // nothing.
    void start();
    // Ends the timer and the sleep and wake observation and stops every worker.
    void stop();

    // --- bundles ---------------------------------------------------------------------
    using Inspected = PluginOutcome<PluginBundleInspection>;
    using Completion = std::function<void(std::optional<QString> failure)>;

    // The review of a chosen bundle.
    void inspect(const std::filesystem::path& bundle, std::function<void(Inspected)> done);
    // Installs or updates the reviewed bundle; `done` gets nothing or the sentence.
    void install(const std::filesystem::path& bundle, const std::string& reviewedFingerprint,
                 Completion done);
    // The review of a saved version: its manifest, fingerprint and saved bundle.
    void reviewRestore(const std::string& id, const std::string& folder, std::function<void(Inspected)> done);
    void restore(const std::string& id, const std::string& folder, const std::string& reviewedFingerprint,
                 const std::string& currentFingerprint, Completion done);
    // Whether an install or restore is running.
    [[nodiscard]] bool busy() const { return busy_; }

    // --- settings of one plugin --------------------------------------------------
    void setEnabled(const std::string& id, bool enabled);
    void setVisible(const std::string& id, const std::string& display, bool visible);
    void setCompact(const std::string& id, bool compact);
    void restart(const std::string& id);
    void remove(const std::string& id);

    // --- running plugins ---------------------------------------------------------------
    [[nodiscard]] const std::map<std::string, zand::PluginSnapshot>& snapshots() const { return snapshots_; }
    [[nodiscard]] const std::map<std::string, QImage>& frames() const { return frames_; }
    // Per plugin, the start of each day (seconds since the reference date) to its agenda.
    using Agendas = PluginAgendaCache::Contributions;
    [[nodiscard]] const Agendas& agendas() const { return agendaCache_.agendas(); }
    [[nodiscard]] bool isReady(const std::string& id) const { return ready_.contains(id); }
    [[nodiscard]] PluginSession::Features pluginFeatures(const std::string& id) const;
    // The day the calendar asked for last; today until it asks.
    [[nodiscard]] zand::Date agendaDate() const { return agendaCache_.agendaDate(); }
    // The calendar's displayed day: keeps only that day's and today's contributions and
    // asks every ready plugin with "agenda-v1" for that day.
    void requestAgenda(zand::Date date);
    // The plugin rows of the day of `date`, plugins in ascending id order.
    [[nodiscard]] std::vector<AgendaEntry> agenda(zand::Date date) const;

    // --- plugin forms ------------------------------------------------------------------
    // What the form cards of the stage ask of the host: submit, approve and cancel
    // through the action router, with the plugin as caller.
    [[nodiscard]] PluginFormHost& formHost() { return *formRuns_; }
    [[nodiscard]] zand::Uuid submitForm(const std::string& id, const zand::PluginForm& form,
                                        const zand::PluginValues& values) {
        return formRuns_->submit(id, form, values);
    }
    void approveForm(const std::string& id, const zand::PluginForm& form, const zand::Uuid& runID) {
        formRuns_->approve(id, form, runID);
    }
    // Form runs started here, until a later submit finds they no longer wait for review.
    [[nodiscard]] const std::map<zand::Uuid, std::pair<std::string, zand::PluginForm>>& pendingForms() const {
        return formRuns_->pending();
    }

    // Whether `display` wants the plugin's live content; tells the plugin whether any
    // display shows it, and drops its frame when none does.
    void setPresented(const std::string& id, const std::string& display, bool visible);
    // Sends a dashboard action (or "configure") to a running plugin.
    void action(const std::string& id, const std::string& actionID);

    // --- custom views -------------------------------------------------------------------
    // The running plugin's view folder in its installed copy; none unless it runs.
    [[nodiscard]] std::optional<std::filesystem::path> viewRoot(const std::string& id) const;
    // Relays one page event to the plugin; throws the sentence that refused it.
    void viewEvent(const std::string& id, const zand::PluginViewEvent& event);
    // Asks the plugin for one image of its view; `done` runs once on the main thread.
    // The caller that gives up calls `viewResources().abandon(request.id)`.
    void viewResource(const std::string& id, const zand::PluginViewResourceRequest& request,
                      zand::PluginViewResourceBroker::Completion done);
    [[nodiscard]] zand::PluginViewResourceBroker& viewResources() { return *viewResources_; }

    // The 2 s health tick: expires agendas, router runs and frames older than 5 s, and
    // stops plugins silent for more than 15 s. Silence is also watched without the
    // tick: each running plugin has a deadline of its own (see `silenceDeadline`).
    void checkHealth();

    // --- built-in participants of the action bus -----------------------------------
    // Services inside the application that take part in the bus like plugins; the
    // router reaches them by a direct call. An entry is never removed.
    using LocalConsumer = std::function<void(const zand::PluginBusMessage& message)>;
    std::map<std::string, LocalConsumer> localConsumers;
    // Their display names, for the views.
    std::map<std::string, QString> localNames;
    // The message the router sends to a participant: a built-in handler first, then a
    // ready plugin's worker; anything else is dropped.
    void deliverBusMessage(const std::string& id, const zand::PluginBusMessage& message);

    // Hooks of the panel controller; an absent hook is skipped.
    std::function<void(const std::string& id)> presentPlugin;
    std::function<void(const std::string& id, const zand::PluginTransientCaption& caption)> presentCaption;
    std::function<void(const std::string& id)> hideCaption;

Q_SIGNALS:
    void pluginsChanged();
    void statusChanged();
    void noticeChanged();
    // After every change of the store's published state, and after every change the
    // action router reports.
    void changed();
    void snapshotsChanged();
    void framesChanged();
    void agendasChanged();

private:
    struct Installed {
        zand::PluginManifest manifest;
        std::string fingerprint;
        std::string folder;
    };

    void load();
    // Writes the whole list; the failure's sentence, or nothing.
    [[nodiscard]] std::optional<QString> persist(const std::vector<NativePluginRecord>& list);
    void publish(std::vector<NativePluginRecord> list);
    void setStatus(const std::string& id, std::optional<QString> text);
    template <class Change> void mutate(const std::string& id, Change&& change);

    void launch(const std::string& id);
    void stopWorker(const std::string& id);
    // Stops the worker, then shows why.
    void endSession(const std::string& id, const QString& sentence);
    void receive(const std::string& id, const zand::PluginMessage& message);
    void completeHandshake(const std::string& id, const zand::PluginMessage& message,
                           const zand::Uuid& session);
    // Takes in an accepted message's content; false for the one path that skips the
    // bookkeeping (an agenda for a day nobody asked about).
    bool takeContent(const std::string& id, const zand::PluginMessage& message);
    void takeFrame(const std::string& id, const zand::PluginFrame& frame);
    void sendVisibility(const std::string& id);
    void sendAgendaRequest(const std::string& id);
    [[nodiscard]] zand::RouterTime routerNow() const;
    // The volume registry's transport: one "volumeCommand" to the plugin's current session.
    void deliverVolumeCommand(const std::string& id, const zand::Uuid& session,
                              const zand::PluginVolumeCommand& command);
    // The health timer runs while something it checks exists: a frame, an agenda or a
    // live run. Running plugins alone do not need it: their deadlines watch them.
    void updateHealthTimer();
    // A line was accepted from the plugin (or it was launched): silence counts from now.
    void heard(const std::string& id);
    // Moves the plugin's deadline to the end of its allowed silence.
    void armSilenceDeadline(const std::string& id);
    // The deadline passed: stops the plugin if it is silent, else waits for the rest.
    void stopSilent(const std::string& id);
    void checkSilence(const std::string& id);
    void forgetSilenceDeadline(const std::string& id);
    void makeViewRelay();
    void willSleep();
    void didWake();

    // One install or restore at a time: `operation` starts now or when the running
    // one has finished.
    void enqueue(std::function<void(std::function<void()> finished)> operation);
    void runNext();
    // The install after its checks on the main thread; `notice` replaces the install's.
    void installNow(const std::filesystem::path& bundle, const std::string& reviewedFingerprint,
                    std::function<void(std::optional<QString>)> done);
    void finishInstall(const Installed& installed, std::function<void(std::optional<QString>)> done);
    // Whether a grant given to or by plugin `id` as the build `from` stops holding for `to`.
    [[nodiscard]] bool accessLeftBehind(const std::string& id, const std::string& from,
                                        const std::string& to) const;
    void reviewRestoreNow(const std::string& id, const std::string& folder,
                          std::function<void(Inspected)> done);
    void removeFolder(const std::string& folder) const;

    std::filesystem::path directory_;
    std::vector<NativePluginRecord> plugins_;
    std::map<std::string, QString> status_;
    std::map<std::string, QString> statusDetails_;
    std::optional<QString> notice_;
    FileNotice* fileNotice_ = nullptr;
    FileNotice* grantsNotice_ = nullptr;
    bool storageFailed_ = false;
    std::unique_ptr<zand::ActionRouter> router_;
    std::unique_ptr<PluginVolumeRegistry> volumeRegistry_;
    std::unique_ptr<zand::PluginViewResourceBroker> viewResources_;
    std::unique_ptr<zand::PluginViewRelay> viewRelay_;
    std::unique_ptr<PluginLauncher> launcher_;
    QPointer<WakeWatcher> wake_;
    QTimer* timer_ = nullptr;
    std::vector<QMetaObject::Connection> observations_;
    PluginBackgroundWork work_;
    std::deque<std::function<void(std::function<void()>)>> waiting_;
    bool busy_ = false;

    Clock clock_;
    std::set<std::string> ready_;
    std::map<std::string, std::uint64_t> sequences_;
    std::map<std::string, PluginSession::Features> features_;
    std::map<std::string, Instant> lastMessages_;
    std::map<std::string, QTimer*> silenceDeadlines_;
    std::map<std::string, zand::PluginSnapshot> snapshots_;
    std::map<std::string, QImage> frames_;
    std::map<std::string, Instant> frameDates_;
    PluginAgendaCache agendaCache_;
    std::unique_ptr<PluginFormRuns> formRuns_;
    std::map<std::string, std::set<std::string>> visibleDisplays_;
    zand::PluginPresentationGate presentationGate_;
};

} // namespace kyrozand
