/*
 * Holds the installed plugins, saves their index and runs a session for each enabled one. The
 * launcher reports messages and endings: `receive` checks a message against the state of its
 * session, `takeContent` passes the payload to the router, the registries or the snapshots, frames
 * and agendas held here, and signals tell the views. Sessions end through `stopWorker`, which
 * clears what the session left in the per-plugin maps. Changes to the plugin list are made on a
 * copy and published once `persist` has saved it. Installs and restores wait in one queue, since
 * both end by replacing a record.
 */
#include "Plugins/NativePluginStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <set>

#include "Plugins/BundleCopy.h"
#include "Plugins/PluginIndex.h"
#include "Plugins/PluginLog.h"
#include "Support/AppPaths.h"
#include "Support/ChildOutputLog.h"
#include "Support/FileNotice.h"
#include "Support/MainScheduler.h"
#include "Support/WakeWatcher.h"
#include "zand/DetailedProblem.h"
#include "zand/FileStore.h"
#include "zand/ImageHeader.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {

namespace fs = std::filesystem;
using zand::ModuleProblem;

namespace {

constexpr const char* kNeedsRecovery = "Plugin storage needs recovery.";
constexpr const char* volumeUnavailable = "Volume plugin is unavailable.";
constexpr const char* kRecoverBeforeInstalling = "Recover plugin storage before installing.";
constexpr const char* kReserved = "This namespace is reserved for built-in services.";

// The status a refusal leaves is a fixed sentence; the log says which message, which
// rule and which field.
void logRefusal(const std::string& id, const std::string& type, const std::string& rule,
                const std::string& field, const QString& sentence) {
    // A failure of the channel itself (its input closed, a write or the listener failed)
    // is about no line the plugin sent.
    const bool channel =
        type.empty() && (field.empty() || field == "standard input" || field == "connection");
    // The type is text the plugin chose, so at most 40 characters of it reach the log: a type of
    // 300 letters is logged by its first 40.
    const QString message =
        channel ? QStringLiteral("stopped")
        : type.empty()
            ? QStringLiteral("refused a line that names no message type")
            : QStringLiteral("refused its \"%1\" message").arg(QString::fromStdString(type).left(40));
    PluginLog::refusal(id, message, rule, field, sentence);
}

// Runs a validator of the payload `key`, naming the key in the field it reports.
template <class F> void validatePayload(const char* key, F&& validate) {
    // An exception that is no `DetailedProblem` has no field to extend and passes through
    // unchanged.
    try {
        validate();
    } catch (const zand::DetailedProblem& problem) {
        throw problem.within(key);
    }
}
constexpr const char* kChangedAfterReview = "The plugin changed after review. Review the new package.";
constexpr const char* kTooMany = "Up to 20 plugins can be installed.";
constexpr const char* kCopyFailed = "Plugin copy failed verification.";
constexpr const char* kHistoryTooLarge =
    "Plugin version history exceeds the storage limit. The current installation was kept.";
constexpr const char* kVersionGone = "This saved version is no longer available.";
constexpr const char* kSavedChangedOnDisk = "The saved package changed on disk. The current plugin was kept.";
constexpr const char* kInstalledChanged =
    "The installed plugin changed during review. Review the restore again.";
constexpr const char* kSavedChangedDuringReview =
    "The saved package changed during review. The current plugin was kept.";

QString sentence(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

NativePluginStore& NativePluginStore::shared() {
    // Built at the first call. The parent is the application object as it is at that moment, so
    // the first call belongs after the application was made. The notices are announced after the
    // constructor has returned, when `load` and the router have already found what there is to
    // tell.
    static NativePluginStore* instance = [] {
        auto* store =
            new NativePluginStore(defaultDirectory(), &WakeWatcher::shared(), QCoreApplication::instance());
        store->fileNotice().announce();
        store->grantsNotice().announce();
        return store;
    }();
    return *instance;
}

fs::path NativePluginStore::defaultDirectory() {
    return fs::path(AppPaths::applicationSupport().toStdString()) / "Plugins";
}

// The two clock functions read `clock_` when they are called, not now, so a clock set later
// through `setClock` reaches the presentation gate without rebuilding it.
NativePluginStore::NativePluginStore(fs::path directory, WakeWatcher* wake, QObject* parent)
    : QObject(parent), directory_(std::move(directory)), launcher_(std::make_unique<IdleLauncher>()),
      wake_(wake), agendaCache_([this] { return clock_.wall(); }),
      presentationGate_([this] { return clock_.monotonic(); }) {
    fileNotice_ = new FileNotice(QStringLiteral("KyroZand plugins"), {}, {}, this);
    grantsNotice_ = new FileNotice(QStringLiteral("KyroZand action permissions"), {}, {}, this);
    // The application's one router keeps its grants and history beside the index.
    router_ = std::make_unique<zand::ActionRouter>(directory_);
    // Permissions the user gave that no longer work are told, as every store's damaged
    // file is: the router keeps the file as it is and denies all access.
    if (router_->persistenceError() == std::string(zand::ActionRouter::grantsNeedRecovery))
        grantsNotice_->hold(FileNotice::aboutFile(
            QString::fromStdString((directory_ / zand::ActionRouter::grantsFileName).string()),
            sentence(grantsRecoveryNotice)));
    // The form runs ask for a plugin's state at the moment they need it and keep no copy here. The
    // snapshot is handed over as a pointer into `snapshots_`, so it holds no longer than that
    // entry does: `stopWorker` erases it.
    formRuns_ = std::make_unique<PluginFormRuns>(
        *router_,
        [this](const std::string& id) {
            const auto snapshot = snapshots_.find(id);
            return PluginFormRuns::Plugin{ready_.contains(id), status(id) == QString::fromLatin1(running),
                                          pluginFeatures(id).contains("forms-v1"),
                                          snapshot == snapshots_.end() ? nullptr : &snapshot->second};
        },
        zand::RouterClock{[this] { return clock_.wall(); }, [] { return zand::MonotonicClock::now(); }});
    volumeRegistry_ = std::make_unique<PluginVolumeRegistry>(MainScheduler::system());
    // The registry's functions hold a guarded pointer, not `this`: a call after the store is gone
    // finds null and takes the system's date instead.
    volumeRegistry_->now = [self = QPointer<NativePluginStore>(this)] {
        return self ? self->clock_.wall().unixSeconds() : zand::Date::now().unixSeconds();
    };
    volumeRegistry_->deliver =
        [self = QPointer<NativePluginStore>(this)](const std::string& plugin, const zand::Uuid& session,
                                                   const zand::PluginVolumeCommand& command) {
            // Throwing tells the registry that the command went nowhere; a plain return would look
            // like a delivery.
            if (!self)
                throw zand::ModuleProblem(volumeUnavailable);
            self->deliverVolumeCommand(plugin, session, command);
        };
    QPointer<NativePluginStore> self(this);
    makeViewRelay();
    router_->setDeliver([self](const std::string& id, const zand::PluginBusMessage& message) {
        if (self)
            self->deliverBusMessage(id, message);
    });
    router_->setChanged([self] {
        if (!self)
            return;
        // A run that opened needs the periodic tick, and the last one that ended may let the timer
        // rest.
        self->updateHealthTimer();
        Q_EMIT self->changed();
    });
    // `load` puts a damaged index into `fileNotice_`, so that notice must exist by now. It sets
    // `plugins_` and `notice_` without signals, as nobody can be connected to the store while it
    // is being constructed.
    load();
    // Settings → Modules shows the same words, after the index's own when both failed.
    if (!grantsNotice_->text().isEmpty())
        notice_ = notice_ ? *notice_ + QLatin1Char('\n') + grantsNotice_->text() : grantsNotice_->text();
}

NativePluginStore::~NativePluginStore() {
    // The guarded pointers in these callbacks become null in QObject's own destructor, which runs
    // after this class's members are gone. A call from the router during the destruction would
    // still pass their test, so the callbacks are taken away first.
    router_->setDeliver({});
    router_->setChanged({});
}

fs::path NativePluginStore::index() const {
    return directory_ / PluginIndex::fileName;
}

void NativePluginStore::load() {
    const auto read = zand::files::readBounded(index(), PluginIndex::maximumBytes);
    // No index yet is an ordinary first start: the list stays empty and nothing is told. Each
    // other failure goes to the handler below.
    if (read.status == zand::files::ReadResult::Status::missing)
        return;
    try {
        if (read.status != zand::files::ReadResult::Status::loaded)
            throw ModuleProblem("Plugin index exceeds its limit.");
        plugins_ = PluginIndex::decode(read.bytes);
    } catch (const std::exception&) {
        // The reason is neither shown nor logged: the notice says what the user needs.
        plugins_.clear();
        // While this is set, `persist` refuses to write. Without it the next change would replace
        // the unreadable index with a list that was emptied a line above, and nothing would be
        // left to recover.
        storageFailed_ = true;
        notice_ = sentence(recoveryNotice);
        fileNotice_->hold(FileNotice::aboutFile(QString::fromStdString(index().string()), *notice_));
    }
}

// The pointer leads into `plugins_` and ends with the next `publish`. Code that goes on after a
// change looks the record up again or copies what it needs before.
const NativePluginRecord* NativePluginStore::plugin(const std::string& id) const {
    const auto it = std::find_if(plugins_.begin(), plugins_.end(),
                                 [&id](const NativePluginRecord& record) { return record.id() == id; });
    return it == plugins_.end() ? nullptr : &*it;
}

std::optional<QString> NativePluginStore::status(const std::string& id) const {
    const auto it = status_.find(id);
    return it == status_.end() ? std::nullopt : std::optional<QString>(it->second);
}

void NativePluginStore::setNotice(std::optional<QString> notice) {
    if (notice == notice_)
        return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
    Q_EMIT changed();
}

// The details belong to the text they were found for, so a new text drops them. The same text
// again returns early, keeps them and sends no signal. Without a text the entry is removed.
void NativePluginStore::setStatus(const std::string& id, std::optional<QString> text) {
    if (status(id) == text)
        return;
    statusDetails_.erase(id);
    if (text)
        status_[id] = *text;
    else
        status_.erase(id);
    Q_EMIT statusChanged();
    Q_EMIT changed();
}

// Replaces the list in memory, which ends all pointers that `plugin` gave out. Its callers save
// the same list through `persist` first, so that memory does not show what the disk refused.
void NativePluginStore::publish(std::vector<NativePluginRecord> list) {
    plugins_ = std::move(list);
    Q_EMIT pluginsChanged();
    Q_EMIT changed();
}

// Returns nothing when the list was saved, otherwise the sentence to show. It leaves `plugins_`
// alone, so a caller that gets a sentence simply keeps the list it had.
std::optional<QString> NativePluginStore::persist(const std::vector<NativePluginRecord>& list) {
    if (storageFailed_)
        return sentence(kNeedsRecovery);
    std::string bytes;
    try {
        bytes = PluginIndex::encode(list);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // The same limit as in `load`: an index saved one byte larger would be refused at the next
    // start, and the storage would then need recovery.
    if (bytes.size() > PluginIndex::maximumBytes)
        return sentence(kHistoryTooLarge);
    if (const auto failure = zand::files::writeAtomically(index(), bytes))
        return QString::fromStdString(failure->describe());
    return std::nullopt;
}

// A null launcher is replaced by an idle one, so `launcher_` can be used everywhere without a
// test. Of the four events the first carries a message; the other three (the plugin stopped, a
// line was refused, a failure with its own sentence) end the session.
void NativePluginStore::setLauncher(std::unique_ptr<PluginLauncher> launcher) {
    launcher_ = launcher ? std::move(launcher) : std::make_unique<IdleLauncher>();
    QPointer<NativePluginStore> self(this);
    launcher_->setEvents(
        PluginLauncher::Events{[self](const std::string& id, zand::PluginMessage message) {
                                   if (self)
                                       self->receive(id, message);
                               },
                               [self](const std::string& id) {
                                   if (self)
                                       self->endSession(id, sentence(pluginStopped));
                               },
                               [self](const std::string& id, const zand::PluginLines::Refusal& why) {
                                   if (!self)
                                       return;
                                   logRefusal(id, why.type, why.rule, why.field, sentence(invalidData));
                                   self->endSession(id, sentence(invalidData));
                               },
                               [self](const std::string& id, const QString& failure) {
                                   if (self)
                                       self->endSession(id, failure);
                               }});
}

void NativePluginStore::setClock(Clock clock) {
    clock_ = std::move(clock);
    // The asked-for day starts again from today on the new clock.
    agendaCache_ = PluginAgendaCache([this] { return clock_.wall(); });
}

// --- life cycle ----------------------------------------------------------------------

void NativePluginStore::start() {
    // `timer_` is also the mark of a started store: it exists from `start` to `stop`, and a second
    // `start` in between does nothing.
    if (timer_ != nullptr)
        return;
    // The enabled plugins start on the next turn of the loop. The program makes and maps
    // its panels in this one, and the bundle checks and plugin programs starting beside
    // them held the first panel back on two cores.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A `stop` that came before this turn has deleted the timer, and then nothing is
            // launched. After a stop and a new start within one turn both queued calls run; the
            // second passes over each plugin that already has a worker.
            if (timer_ == nullptr)
                return;
            // A copy, because `launch` sends signals, and a listener that changes the plugin list
            // would replace `plugins_` during the walk.
            for (const auto& record : std::vector<NativePluginRecord>(plugins_))
                if (record.enabled)
                    launch(record.id());
        },
        Qt::QueuedConnection);
    timer_ = new QTimer(this);
    timer_->setInterval(healthInterval);
    // A timer fires from the event loop between jobs, never inside one: the check may
    // run at once, without a second wake-up for a posted job.
    connect(timer_, &QTimer::timeout, this, &NativePluginStore::checkHealth);
    // A plugin launched before `start`, for example by `setEnabled`, has its last message noted
    // but no deadline, as `armSilenceDeadline` does nothing without the timer. It is made up for
    // here.
    for (const auto& id : launcher_->workers())
        armSilenceDeadline(id);
    updateHealthTimer();
    observations_.clear();
    if (wake_) {
        // Both connections are queued, so plugins are stopped and launched from the event loop and
        // not inside the watcher's signal. They are kept in `observations_` for `stop` to undo.
        observations_.push_back(connect(wake_.data(), &WakeWatcher::willSleep, this,
                                        &NativePluginStore::willSleep, Qt::QueuedConnection));
        observations_.push_back(connect(wake_.data(), &WakeWatcher::didWake, this,
                                        &NativePluginStore::didWake, Qt::QueuedConnection));
    }
}

void NativePluginStore::stop() {
    delete timer_;
    // Set to null before the workers end: each `stopWorker` below calls `updateHealthTimer`, which
    // must find no timer instead of a deleted one.
    timer_ = nullptr;
    for (const auto& connection : observations_)
        disconnect(connection);
    observations_.clear();
    // The records keep their `enabled`, so the next `start` launches the same plugins again.
    for (const auto& id : launcher_->workers()) {
        stopWorker(id);
        setStatus(id, QStringLiteral("Stopped"));
    }
}

// One round of the periodic checks: outdated agendas, the router's clock, old frames and silent
// workers. At the end it may stop the very timer that called it, when nothing is left that could
// expire.
void NativePluginStore::checkHealth() {
    if (agendaCache_.expire()) {
        Q_EMIT agendasChanged();
        Q_EMIT changed();
    }
    router_->tick(routerNow());
    const Instant now = clock_.monotonic();
    // The walk goes over a copy since entries are erased from `frameDates_` inside it. A frame
    // exactly as old as `frameLifetime` is kept; a plugin that goes on sending renews the date in
    // `takeFrame`.
    for (const auto& [id, date] : std::map<std::string, Instant>(frameDates_))
        if (now - date > frameLifetime) {
            frames_.erase(id);
            frameDates_.erase(id);
            Q_EMIT framesChanged();
            Q_EMIT changed();
        }
    for (const auto& id : launcher_->workers()) {
        const auto last = lastMessages_.find(id);
        // A worker with no noted message counts as silent. The comparison is the one in
        // `checkSilence`, so this round and the plugin's own deadline come to the same verdict,
        // whichever is first.
        if (last == lastMessages_.end() || clock_.monotonic() - last->second > silenceLimit)
            stopSilent(id);
    }
    updateHealthTimer();
}

// Runs the timer while something held here can expire: the date of a frame, an agenda with at
// least one day, or a router run in a phase that is not final. Code that changes one of these
// calls this afterwards; a missed start would leave the thing standing past its time.
void NativePluginStore::updateHealthTimer() {
    if (timer_ == nullptr)
        return;
    // An idle program must not wake every two seconds, nor one with idle plugins: their
    // silence has deadlines of its own.
    bool needed = !frameDates_.empty();
    for (const auto& [id, days] : agendaCache_.agendas())
        needed = needed || !days.empty();
    if (!needed)
        for (const auto& run : router_->runs())
            if (!zand::terminal(run.update.phase)) {
                needed = true;
                break;
            }
    // A running timer is left alone. Starting it again would begin its interval anew, and a plugin
    // that sends frames faster than the interval would put the check off for as long as it sends.
    if (needed && !timer_->isActive())
        timer_->start();
    else if (!needed && timer_->isActive())
        timer_->stop();
}

// Plugins are stopped for the sleep, not paused, and the records stay enabled. After the wake each
// one therefore begins a new session with its own handshake.
void NativePluginStore::willSleep() {
    for (const auto& id : launcher_->workers()) {
        stopWorker(id);
        setStatus(id, QStringLiteral("Sleeping"));
    }
}

// Disabled plugins stay stopped. A plugin that still has a worker, as after a wake with no sleep
// before it, is passed over by `launch`.
void NativePluginStore::didWake() {
    for (const auto& record : std::vector<NativePluginRecord>(plugins_))
        if (record.enabled)
            launch(record.id());
}

// Starts the plugin's worker unless it has one. An unknown id does nothing, and whether the plugin
// is enabled is for the caller to check.
void NativePluginStore::launch(const std::string& id) {
    const NativePluginRecord* record = plugin(id);
    if (record == nullptr)
        return;
    const auto running = launcher_->workers();
    if (std::find(running.begin(), running.end(), id) != running.end())
        return;
    launcher_->launch(*record);
    // Whether the launch worked is read from the list of workers. If it failed, the launcher's
    // events may already have set a status with the reason, and "starting" must not cover that.
    const auto now = launcher_->workers();
    if (std::find(now.begin(), now.end(), id) != now.end()) {
        // Silence counts from the launch, so a plugin that never speaks is stopped.
        heard(id);
        setStatus(id, QString::fromUtf8(starting));
    }
    updateHealthTimer();
}

// Ends a plugin's worker, if it has one, and forgets its session. It sets no status: the caller
// does so afterwards, with the reason it knows. `visibleDisplays_` is left as it is, because the
// displays still show the plugin's place and the next session is told so in its handshake.
void NativePluginStore::stopWorker(const std::string& id) {
    if (hideCaption)
        hideCaption(id);
    // The view resource broker is told that the plugin is gone before its worker ends,
    // so each abandoned request's cancel still reaches that worker. So is the volume
    // registry: its controls and the command waiting on one end with the plugin.
    viewResources_->disconnect(id);
    volumeRegistry_->disconnect(id);
    if (agendaCache_.agendas().contains(id)) {
        agendaCache_.remove(id);
        Q_EMIT agendasChanged();
        Q_EMIT changed();
    }
    // A stopped plugin leaves the bus; its open runs end there.
    router_->disconnect(id);
    // The session may be ending because the worker is already gone, so the launcher is asked to
    // stop what it still lists.
    const auto workers = launcher_->workers();
    if (std::find(workers.begin(), workers.end(), id) != workers.end())
        launcher_->stop(id);
    ready_.erase(id);
    if (snapshots_.erase(id) > 0) {
        Q_EMIT snapshotsChanged();
        Q_EMIT changed();
    }
    if (frames_.erase(id) > 0) {
        Q_EMIT framesChanged();
        Q_EMIT changed();
    }
    frameDates_.erase(id);
    // The agreed features and the last sequence belong to the session. Left behind, they would let
    // a new session be judged by what the old one had agreed and sent.
    features_.erase(id);
    sequences_.erase(id);
    lastMessages_.erase(id);
    forgetSilenceDeadline(id);
    updateHealthTimer();
}

void NativePluginStore::forgetSilenceDeadline(const std::string& id) {
    const auto it = silenceDeadlines_.find(id);
    if (it == silenceDeadlines_.end())
        return;
    // This may run inside the timer's own firing.
    it->second->stop();
    // The deletion waits for the event loop; the stop above keeps the timer from firing once more
    // until then.
    it->second->deleteLater();
    silenceDeadlines_.erase(it);
}

// Notes that the plugin gave a sign of life and moves its deadline. Called at the launch, at the
// handshake and after a message was taken, so a refused message does not prolong a session.
void NativePluginStore::heard(const std::string& id) {
    lastMessages_[id] = clock_.monotonic();
    armSilenceDeadline(id);
}

const QTimer* NativePluginStore::silenceDeadline(const std::string& id) const {
    const auto it = silenceDeadlines_.find(id);
    return it == silenceDeadlines_.end() ? nullptr : it->second;
}

// Sets the plugin's deadline to the moment its silence passes the limit, counted from the last
// noted message. Before `start`, or with no message noted, there is nothing to count and nothing
// happens.
void NativePluginStore::armSilenceDeadline(const std::string& id) {
    if (timer_ == nullptr)
        return;
    const auto last = lastMessages_.find(id);
    if (last == lastMessages_.end())
        return;
    // The first use creates the entry with a null pointer; through the reference the new timer is
    // stored in the map. Later calls find the same timer and start it anew, so each plugin has
    // one.
    QTimer*& deadline = silenceDeadlines_[id];
    if (deadline == nullptr) {
        deadline = new QTimer(this);
        deadline->setSingleShot(true);
        // Stopping a few hundred milliseconds late changes nothing the user sees, and
        // lets the system fold this wake-up into others.
        deadline->setTimerType(Qt::CoarseTimer);
        connect(deadline, &QTimer::timeout, this, [this, id] { checkSilence(id); });
    }
    // Counted on the store's clock, plus a millisecond: exactly the limit is not silence.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(last->second + silenceLimit - clock_.monotonic()) +
        std::chrono::milliseconds(1);
    // With a limit of 15 s and a last message 4 s ago, `left` is 11,001 ms. After 20 s of silence
    // it is -4,999 ms, which is no usable interval, so the timer fires after 1 ms.
    deadline->start(std::max(left, std::chrono::milliseconds(1)));
}

// The status says only that the plugin stopped responding; the log says what it never
// did: connect with its token, answer the hello, or send anything for 15 s.
void NativePluginStore::stopSilent(const std::string& id) {
    // The connection is asked about first: an application that has not connected cannot have sent
    // "ready" either, and the earlier step is the more useful reason. All this is read before
    // `endSession`, which clears `ready_`.
    const char* rule = launcher_->awaitingConnection(id)
                           ? "no connection sent this launch's token within 15 s"
                       : !ready_.contains(id) ? "no \"ready\" message within 15 s of the launch"
                                              : "no message for more than 15 s";
    logRefusal(id, {}, rule, launcher_->awaitingConnection(id) ? "connection" : "", sentence(notResponding));
    endSession(id, sentence(notResponding));
}

// Runs when a plugin's deadline fires and decides again by the store's clock, since the timer
// keeps its own time. Without a worker nothing is left to stop, and the deadline itself is
// removed.
void NativePluginStore::checkSilence(const std::string& id) {
    const auto workers = launcher_->workers();
    if (std::find(workers.begin(), workers.end(), id) == workers.end()) {
        forgetSilenceDeadline(id);
        return;
    }
    const auto last = lastMessages_.find(id);
    if (last == lastMessages_.end() || clock_.monotonic() - last->second > silenceLimit) {
        stopSilent(id);
        return;
    }
    // A coarse timer may fire a little early: wait for the rest.
    armSilenceDeadline(id);
}

// Ends a session with the sentence the user sees. The worker is stopped first, so that the
// listeners told of the new status find the session's snapshot and frame already gone.
void NativePluginStore::endSession(const std::string& id, const QString& text) {
    stopWorker(id);
    setStatus(id, text);
    // A plugin that ended may have said why on its standard error.
    const auto errors = ChildOutputLog::pluginFile(id);
    // The status is compared once more because `setStatus` sends signals: a listener may have
    // restarted the plugin meanwhile, and the details would then stand beside a status they do not
    // explain. An absent file has size 0 and adds nothing.
    if (errors && QFileInfo(*errors).size() > 0 && status(id) == text) {
        statusDetails_[id] = QStringLiteral("Its error output is in %1.").arg(ChildOutputLog::shown(*errors));
        Q_EMIT statusChanged();
        Q_EMIT changed();
    }
}

std::optional<QString> NativePluginStore::statusDetails(const std::string& id) const {
    const auto it = statusDetails_.find(id);
    if (it == statusDetails_.end())
        return std::nullopt;
    return it->second;
}

// Before its handshake a plugin has agreed to nothing, and the empty set keeps whatever depends on
// a feature from being sent to it.
PluginSession::Features NativePluginStore::pluginFeatures(const std::string& id) const {
    const auto it = features_.find(id);
    return it == features_.end() ? PluginSession::Features{} : it->second;
}

// The wall time comes from the store's clock, the monotonic time straight from `MonotonicClock`.
// The form runs' clock is built from the same pair, so the times both give the router can be
// compared.
zand::RouterTime NativePluginStore::routerNow() const {
    return zand::RouterTime{clock_.wall(), zand::MonotonicClock::now()};
}

// --- the session -------------------------------------------------------------------------

void NativePluginStore::receive(const std::string& id, const zand::PluginMessage& message) {
    // A message may still arrive when the launcher no longer has a session for the plugin; there
    // is then nothing to check it against, and it is dropped.
    const auto session = launcher_->session(id);
    if (!session)
        return;
    try {
        const auto last = sequences_.find(id);
        // Judged by the session's state: the id, the session, whether the handshake is done and
        // the last sequence taken, which is 0 for a plugin that has none yet.
        const auto verdict = PluginSession::check(message, id, *session, ready_.contains(id),
                                                  last == sequences_.end() ? 0 : last->second);
        // The handshake returns here, before the feature gate, as the features are agreed in it.
        if (verdict == PluginSession::Verdict::handshake) {
            completeHandshake(id, message, *session);
            return;
        }
        PluginSession::checkGate(message, pluginFeatures(id));
        if (!takeContent(id, message))
            return;
        // Noted after the content was taken. If a validator throws, neither the sequence nor the
        // deadline moves, and the handler below ends the session.
        sequences_[id] = message.sequence;
        heard(id);
    } catch (const std::exception& e) {
        // Whatever a check or a receiver throws ends the session, so one refused message costs the
        // plugin its run. The user sees the exception's sentence; the log prefers the exact rule
        // and falls back to that sentence when the exception carries no detail.
        const auto* problem = dynamic_cast<const zand::DetailedProblem*>(&e);
        const bool detailed = problem != nullptr && !problem->detail().empty();
        logRefusal(id, message.type, detailed ? problem->detail() : std::string(e.what()),
                   problem != nullptr ? problem->field() : std::string(), QString::fromUtf8(e.what()));
        endSession(id, QString::fromUtf8(e.what()));
    }
}

void NativePluginStore::completeHandshake(const std::string& id, const zand::PluginMessage& message,
                                          const zand::Uuid& session) {
    // The order matters: `sendVisibility` sends nothing to a plugin that is not in `ready_`, and
    // both sends below look at `features_`, so the two must be filled first. The sequence starts
    // at 0 for the messages that follow.
    ready_.insert(id);
    sequences_[id] = 0;
    setStatus(id, QString::fromLatin1(running));
    features_[id] = PluginSession::negotiate(message.features);
    sendVisibility(id);
    sendAgendaRequest(id);
    // The router is given the fingerprint along with the session, because permissions hold for one
    // build of a plugin and not for its id alone.
    if (features_[id].contains("actions-v1"))
        if (const NativePluginRecord* record = plugin(id))
            router_->connect(id, record->fingerprint, session);
    heard(id);
}

// Hands the payload to whoever keeps it. False means that the message is to count for nothing;
// that happens for an agenda day nobody asked about. A type with no branch here changes no content
// but returns true, and so still shows that the plugin is alive.
bool NativePluginStore::takeContent(const std::string& id, const zand::PluginMessage& message) {
    const std::string& type = message.type;
    if (type == "caption") {
        validatePayload("caption", [&] { message.caption->validate(); });
        if (presentCaption)
            presentCaption(id, *message.caption);
    } else if (type == "viewResourceResult") {
        viewResources_->receive(*message.viewResourceResult, id, message.session);
    } else if (type == "volumeResult") {
        volumeRegistry_->receive(*message.volumeResult, id, message.session);
    } else if (type == "present") {
        // The gate comes first in the condition, so it sees each attempt of the plugin, even one
        // that then fails because there is no snapshot to present.
        if (presentationGate_.accept(id) && snapshots_.contains(id) && presentPlugin)
            presentPlugin(id);
    } else if (type == "bus") {
        router_->receive(*message.bus, id, routerNow());
    } else if (type == "agenda") {
        validatePayload("agenda", [&] { message.agenda->validate(clock_.wall()); });
        // A day nobody asked about is ignored without counting as the plugin's word.
        if (!agendaCache_.store(id, *message.agenda))
            return false;
        Q_EMIT agendasChanged();
        Q_EMIT changed();
        updateHealthTimer();
    } else if (type == "snapshot") {
        validatePayload("snapshot", [&] { message.snapshot->validate(); });
        PluginSession::checkSnapshotDemands(*message.snapshot, pluginFeatures(id));
        // A snapshot without endpoints withdraws the ones published before; a refused
        // list ends the message before the snapshot is stored.
        volumeRegistry_->update(
            message.snapshot->volumeEndpoints.value_or(std::vector<zand::PluginVolumeEndpoint>{}), id,
            message.session);
        // A dashboard like the one shown changes nothing the views show: they are not
        // told, so a plugin that repeats its dashboard costs no layout and no paint.
        const auto held = snapshots_.find(id);
        const bool same = held != snapshots_.end() && held->second == *message.snapshot;
        if (!same)
            snapshots_[id] = *message.snapshot;
        // A waiting form run whose form left the snapshot must not be approved later.
        formRuns_->snapshotAccepted(id, snapshots_.at(id));
        // A repeated dashboard saves just these signals: the volume registry and the form runs
        // above were told of it like of a new one.
        if (!same) {
            Q_EMIT snapshotsChanged();
            Q_EMIT changed();
        }
    } else if (type == "frame") {
        takeFrame(id, *message.frame);
    }
    return true;
}

void NativePluginStore::takeFrame(const std::string& id, const zand::PluginFrame& frame) {
    // A frame for a plugin that no display shows is dropped before any decoding. That is no
    // refusal: the plugin may not have heard yet that it was hidden, and the message still counts
    // as a sign of life.
    const auto shown = visibleDisplays_.find(id);
    if (shown == visibleDisplays_.end() || shown->second.empty())
        return;
    const Instant now = clock_.monotonic();
    // A dropped frame does not move the date, so a fast plugin is slowed and not shut out. If the
    // spacing were 100 ms and frames came every 60 ms, those at 0, 120 and 240 ms would be taken.
    if (const auto last = frameDates_.find(id);
        last != frameDates_.end() && now - last->second < frameSpacing)
        return;
    const std::string_view bytes = frame.jpeg.data;
    // Type and size come from the header, before anything is decoded.
    const auto header = zand::detail::readImageHeader(bytes);
    // Checked on the header so that a small file claiming enormous sides is refused before the
    // decoder reserves memory for them. A side the header does not give is refused as well.
    if (!header || header->type != zand::detail::ImageHeader::Type::jpeg || !header->width ||
        !header->height || *header->width < 1 ||
        *header->width > static_cast<std::uint32_t>(PluginSession::maximumFrameWidth) ||
        *header->height < 1 ||
        *header->height > static_cast<std::uint32_t>(PluginSession::maximumFrameHeight))
        throw zand::DetailedProblem(PluginSession::invalidImage, "one JPEG of 1 to 1280 by 1 to 720 pixels",
                                    "frame.jpeg");
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "jpeg");
    // The picture keeps the sides the header gave. Turned by its orientation mark, a frame of 1280
    // by 720 would become 720 by 1280 and fail the height check below.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    // A good header may stand before damaged data, which gives a null image, so the decoded result
    // is tested again by itself.
    if (image.isNull() || image.width() > PluginSession::maximumFrameWidth ||
        image.height() > PluginSession::maximumFrameHeight)
        throw zand::DetailedProblem(PluginSession::invalidImage, "one JPEG of 1 to 1280 by 1 to 720 pixels",
                                    "frame.jpeg");
    frames_[id] = image;
    frameDates_[id] = now;
    Q_EMIT framesChanged();
    Q_EMIT changed();
    updateHealthTimer();
}

// --- presentation ------------------------------------------------------------------------

void NativePluginStore::setPresented(const std::string& id, const std::string& display, bool visible) {
    // Notes per display whether the plugin is shown there. The plugin hears one answer for all
    // displays: shown on two and hidden on one, it is still told that it is visible.
    if (visible)
        visibleDisplays_[id].insert(display);
    else if (const auto it = visibleDisplays_.find(id); it != visibleDisplays_.end())
        it->second.erase(display);
    sendVisibility(id);
    const auto it = visibleDisplays_.find(id);
    if (it == visibleDisplays_.end() || it->second.empty()) {
        // Once no display shows the plugin, its picture goes, so that an old one does not appear
        // at the next showing. Without the date, the first frame after that is taken at once,
        // whatever the spacing.
        frameDates_.erase(id);
        if (frames_.erase(id) > 0) {
            Q_EMIT framesChanged();
            Q_EMIT changed();
        }
    }
}

void NativePluginStore::sendVisibility(const std::string& id) {
    const auto session = launcher_->session(id);
    if (!ready_.contains(id) || !session)
        return;
    const auto features = pluginFeatures(id);
    // Visibility matters to a plugin that draws frames or views of its own; one that agreed to
    // neither feature is not sent a message it did not ask for.
    if (!features.contains("inline-media-v1") && !features.contains("custom-views-v1"))
        return;
    const auto shown = visibleDisplays_.find(id);
    zand::PluginMessage message("visibility", id, *session, 0);
    message.visible = shown != visibleDisplays_.end() && !shown->second.empty();
    // A lost visibility changes nothing: the plugin keeps running.
    (void)launcher_->send(id, message);
}

void NativePluginStore::deliverVolumeCommand(const std::string& id, const zand::Uuid& session,
                                             const zand::PluginVolumeCommand& command) {
    const auto current = launcher_->session(id);
    // The command names the session it was made for. If the plugin was restarted since, the id
    // still fits but the session does not, and the new session must not carry out a command meant
    // for the old one.
    if (!current || !ready_.contains(id) || *current != session || !pluginFeatures(id).contains("volume-v1"))
        throw zand::ModuleProblem(volumeUnavailable);
    command.validate(clock_.wall().unixSeconds());
    zand::PluginMessage message("volumeCommand", id, session, 0);
    message.volumeCommand = command;
    // Unlike the bus delivery, a failed send leaves the worker running: the registry
    // fails the one command and the user may try again.
    if (auto error = launcher_->send(id, message))
        throw zand::ModuleProblem(error->toStdString());
}

void NativePluginStore::deliverBusMessage(const std::string& id, const zand::PluginBusMessage& message) {
    // An id registered in `localConsumers` is served inside this program and no worker is asked.
    // An entry with an empty handler still ends the delivery here.
    if (const auto local = localConsumers.find(id); local != localConsumers.end()) {
        // A copy: the handler may register further participants while it runs.
        const LocalConsumer consumer = local->second;
        if (consumer)
            consumer(message);
        return;
    }
    const auto session = launcher_->session(id);
    if (!session || !ready_.contains(id))
        return;
    zand::PluginMessage envelope("bus", id, *session, 0);
    envelope.bus = message;
    // `send` returns the failure, so an empty result is the success.
    if (!launcher_->send(id, envelope))
        return;
    // Never inside the router's own call: the stop disconnects the plugin from it.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<NativePluginStore>(this), id] {
            if (self)
                self->endSession(id, QStringLiteral("Action connection ended; nothing was retried."));
        },
        Qt::QueuedConnection);
}

void NativePluginStore::sendAgendaRequest(const std::string& id) {
    const auto session = launcher_->session(id);
    if (!session || !pluginFeatures(id).contains("agenda-v1"))
        return;
    const auto workers = launcher_->workers();
    if (std::find(workers.begin(), workers.end(), id) == workers.end())
        return;
    // A lost request changes nothing: the plugin keeps running and is asked again with
    // the next day the calendar shows.
    (void)launcher_->send(id, agendaCache_.agendaRequest(id, *session));
}

void NativePluginStore::requestAgenda(zand::Date date) {
    agendaCache_.requestAgenda(date);
    Q_EMIT agendasChanged();
    Q_EMIT changed();
    updateHealthTimer();
    // The copy keeps the walk valid if a session ends during a send and `ready_` loses its entry.
    for (const auto& id : std::set<std::string>(ready_))
        sendAgendaRequest(id);
}

std::vector<AgendaEntry> NativePluginStore::agenda(zand::Date date) const {
    return agendaCache_.agenda(date, ready_);
}

void NativePluginStore::action(const std::string& id, const std::string& actionID) {
    const auto session = launcher_->session(id);
    if (!ready_.contains(id) || !session || status(id) != QString::fromLatin1(running))
        return;
    // The view that offered the action may be older than the snapshot now held, so the action must
    // still be there and enabled. "configure" is the host's own entry and is sent without asking
    // the snapshot.
    if (actionID != "configure") {
        const auto snapshot = snapshots_.find(id);
        if (snapshot == snapshots_.end() || !snapshot->second.enabledDisplayAction(actionID))
            return;
    }
    zand::PluginMessage message("action", id, *session, 0, actionID);
    // A lost action ends the session, unlike a lost visibility: the user asked for something and
    // must see that it did not arrive.
    if (launcher_->send(id, message))
        endSession(id, sentence(actionNotSent));
}

// --- bundles ----------------------------------------------------------------------------

void NativePluginStore::removeFolder(const std::string& folder) const {
    // A recursive removal needs a checked name: with an empty one the path would be the plugin
    // directory itself, with the index and all copies in it.
    if (!PluginIndex::isFolderName(folder))
        return;
    std::error_code ignored;
    fs::remove_all(directory_ / folder, ignored);
}

// Runs the operations one after another. Each is given a function that it must call exactly once,
// on success and on failure: if it does not, the queue stands still, and a second call would let
// two operations run at the same time.
void NativePluginStore::enqueue(std::function<void(std::function<void()>)> operation) {
    waiting_.push_back(std::move(operation));
    if (!busy_)
        runNext();
}

void NativePluginStore::runNext() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    busy_ = true;
    auto operation = std::move(waiting_.front());
    waiting_.pop_front();
    QPointer<NativePluginStore> self(this);
    operation([self] {
        // The next operation starts from the event loop, so the finished one has returned first
        // and a row of operations that fail at once does not nest. `busy_` stays set meanwhile,
        // and one enqueued in between waits its turn.
        if (self)
            QMetaObject::invokeMethod(self.data(), &NativePluginStore::runNext, Qt::QueuedConnection);
    });
}

void NativePluginStore::inspect(const fs::path& bundle, std::function<void(Inspected)> done) {
    // The install's first check comes before the review: nothing is shown for review
    // that could not be installed whatever it holds.
    if (storageFailed_) {
        PluginLog::refusal(bundle.filename().string(), QStringLiteral("was not reviewed"),
                           "plugin storage can be read and written", "installed-v1.json",
                           QString::fromUtf8(kRecoverBeforeInstalling));
        done(sentence(kRecoverBeforeInstalling));
        return;
    }
    // The work is given the path by value and touches no member of the store. Its answer is for
    // the review alone: `installNow` inspects the bundle again, because it can change while the
    // user reads.
    work_.run<PluginBundleInspection>(
        [bundle](const std::atomic<bool>& cancelled) {
            PluginBundleInspection inspected = NativePluginBundle::inspect(bundle, &cancelled);
            // An id install would refuse is refused before the user reviews it.
            if (inspected.manifest.id.starts_with(reservedPrefix)) {
                PluginLog::refusal(inspected.manifest.id, QStringLiteral("was not reviewed"),
                                   std::string("no plugin id begins with \"") + reservedPrefix + "\"", "id",
                                   QString::fromUtf8(kReserved));
                throw ModuleProblem(kReserved);
            }
            return inspected;
        },
        std::move(done));
}

void NativePluginStore::install(const fs::path& bundle, const std::string& reviewedFingerprint,
                                Completion done) {
    // Takes a turn in the queue, so a restore or another install waits until this one has ended.
    // The caller is answered before the queue moves on, and `done` may be empty.
    enqueue([this, bundle, reviewedFingerprint, done = std::move(done)](std::function<void()> finished) {
        installNow(bundle, reviewedFingerprint, [done, finished](std::optional<QString> failure) {
            if (done)
                done(std::move(failure));
            finished();
        });
    });
}

// Does not queue by itself, since `install` and `restore` call it inside their turn. Were
// `restore` to call `install` instead, it would wait for a turn that comes after its own end.
void NativePluginStore::installNow(const fs::path& bundle, const std::string& reviewedFingerprint,
                                   std::function<void(std::optional<QString>)> done) {
    if (storageFailed_) {
        done(sentence(kRecoverBeforeInstalling));
        return;
    }
    // The work gets copies of the ids and the directory, as it must not read `plugins_` while the
    // store may change it.
    std::set<std::string> installedIDs;
    for (const auto& record : plugins_)
        installedIDs.insert(record.id());
    const fs::path directory = directory_;
    work_.run<Installed>(
        [bundle, reviewedFingerprint, installedIDs, directory](const std::atomic<bool>& cancelled) {
            PluginBundleInspection inspected;
            try {
                // A refusal by a rule is turned into the sentence about the changed plugin;
                // another failure keeps its own words and is passed on as it is.
                inspected = NativePluginBundle::inspect(bundle, &cancelled);
            } catch (const NativePluginBundle::Refused&) {
                // It passed every rule when it was reviewed; refused by one now (a file
                // changed and the seal no longer holds, a link put in), it is not the
                // bundle the user reviewed. The inspection logged which rule.
                PluginLog::refusal(bundle.filename().string(), QStringLiteral("was not installed"),
                                   "the bundle installed is the bundle reviewed", "fingerprint",
                                   QString::fromUtf8(kChangedAfterReview));
                throw ModuleProblem(kChangedAfterReview);
            }
            const std::string& id = inspected.manifest.id;
            // Each refusal is logged once with its rule, as the inspection's own are.
            const auto refuse = [&id](const char* sentence, const std::string& rule,
                                      const std::string& field) {
                PluginLog::refusal(id, QStringLiteral("was not installed"), rule, field,
                                   QString::fromUtf8(sentence));
                return ModuleProblem(sentence);
            };
            if (id.starts_with(reservedPrefix))
                throw refuse(kReserved, std::string("no plugin id begins with \"") + reservedPrefix + "\"",
                             "id");
            if (inspected.fingerprint != reviewedFingerprint)
                throw refuse(kChangedAfterReview, "the bundle installed is the bundle reviewed",
                             "fingerprint");
            // An update takes no new place: with 20 plugins installed, a new id is refused, but
            // another build of one of the 20 passes.
            if (installedIDs.size() >= PluginIndex::maximumPlugins && !installedIDs.contains(id))
                throw refuse(kTooMany, "at most 20 plugins are installed", "id");
            // Each copy gets a folder of its own, so the installed build stays untouched beside it
            // until the index names the new one.
            const std::string folder = zand::Uuid::random().text();
            std::error_code error;
            fs::create_directories(directory / folder, error);
            if (error)
                throw ModuleProblem("Could not create " + (directory / folder).string() + ": " +
                                    error.message() + ".");
            try {
                const fs::path copy = directory / folder / bundleName;
                BundleCopy::copy(inspected.bundle, copy, &cancelled);
                // The copy is inspected too, because the copy is what will run and the source may
                // have changed between the inspection and the copying.
                if (NativePluginBundle::inspect(copy, &cancelled).fingerprint != inspected.fingerprint)
                    throw ModuleProblem(kCopyFailed);
            } catch (...) {
                // No record names this folder yet, so nothing would ever find it again; it is
                // removed before the failure goes on.
                std::error_code ignored;
                fs::remove_all(directory / folder, ignored);
                throw;
            }
            return Installed{inspected.manifest, inspected.fingerprint, folder};
        },
        [this, done](PluginOutcome<Installed> outcome) {
            if (const QString* failure = std::get_if<QString>(&outcome)) {
                done(*failure);
                return;
            }
            finishInstall(std::get<Installed>(outcome), done);
        },
        [this](Installed& late) { removeFolder(late.folder); });
}

// Puts the finished copy in place of the current record, or beside the others for a new id. Until
// the index is saved nothing else is touched: a failure removes the new folder, and the old build
// goes on running with its record.
void NativePluginStore::finishInstall(const Installed& installed,
                                      std::function<void(std::optional<QString>)> done) {
    const std::string& id = installed.manifest.id;
    const NativePluginRecord* current = plugin(id);
    // The list may have changed while the bundle was copied.
    if (current == nullptr && plugins_.size() >= PluginIndex::maximumPlugins) {
        removeFolder(installed.folder);
        PluginLog::refusal(id, QStringLiteral("was not installed"), "at most 20 plugins are installed", "id",
                           QString::fromUtf8(kTooMany));
        done(sentence(kTooMany));
        return;
    }
    NativePluginRecord record;
    record.manifest = installed.manifest;
    record.folder = installed.folder;
    record.fingerprint = installed.fingerprint;
    if (current != nullptr) {
        // The user's choices belong to the plugin and not to the build, so they move to the new
        // record. A new id keeps the struct's defaults and therefore starts enabled.
        record.enabled = current->enabled;
        record.hiddenDisplayIDs = current->hiddenDisplayIDs;
        record.compactActivity = current->compactActivity;
        std::vector<NativePluginVersion> versions{
            NativePluginVersion{current->manifest, current->folder, current->fingerprint, zand::Date::now()}};
        for (const auto& version : current->versions())
            versions.push_back(version);
        std::vector<NativePluginVersion> kept;
        // Keeps the first entry of each fingerprint, with the new build counted as seen.
        // Installing C over B with the history A, C, D gives B, A, C, D and keeps B, A, D: newest
        // first, no build twice, and not the one now installed.
        std::set<std::string> seen{installed.fingerprint};
        for (auto& version : versions)
            if (seen.insert(version.fingerprint).second)
                kept.push_back(std::move(version));
        // The newest stand first, so the cut drops the oldest.
        if (kept.size() > PluginIndex::maximumVersions)
            kept.resize(PluginIndex::maximumVersions);
        record.previousVersions = std::move(kept);
    }
    // Both answers are taken now, while `current` still points at the replaced record; `publish`
    // ends that pointer.
    const bool update = current != nullptr;
    const bool accessLeft = update && accessLeftBehind(id, current->fingerprint, installed.fingerprint);
    std::vector<NativePluginRecord> list;
    for (const auto& other : plugins_)
        if (other.id() != id)
            list.push_back(other);
    list.push_back(record);
    if (const auto failure = persist(list)) {
        removeFolder(installed.folder);
        done(*failure);
        return;
    }
    // The old worker must be gone before `launch`, which passes over a plugin that has one: the
    // old build would go on running under the new record.
    stopWorker(id);
    publish(std::move(list));
    if (record.enabled)
        launch(id);
    setNotice(update ? QStringLiteral("Plugin updated. Its settings and display placement were kept.") +
                           (accessLeft ? QLatin1Char(' ') + QString::fromLatin1(accessNotKept) : QString())
                     : QStringLiteral("Plugin installed."));
    done(std::nullopt);
}

// A grant holds for the builds it was given to (both sides' fingerprints): access given
// to or by the replaced build does not reach another one.
bool NativePluginStore::accessLeftBehind(const std::string& id, const std::string& from,
                                         const std::string& to) const {
    // The same build again matches its permissions as before, so there is nothing to tell the
    // user.
    if (from == to)
        return false;
    const auto grants = router_->grants();
    return std::any_of(grants.begin(), grants.end(), [&](const zand::ActionGrant& grant) {
        return (grant.caller == id && grant.callerFingerprint == from) ||
               (grant.address.plugin == id && grant.providerFingerprint == from);
    });
}

// Takes no turn in the queue, as it inspects and answers without changing anything.
void NativePluginStore::reviewRestore(const std::string& id, const std::string& folder,
                                      std::function<void(Inspected)> done) {
    reviewRestoreNow(id, folder, std::move(done));
}

void NativePluginStore::reviewRestoreNow(const std::string& id, const std::string& folder,
                                         std::function<void(Inspected)> done) {
    // Looks the version up anew at each call and returns a copy. It is asked before the inspection
    // and again after it, since an update or a removal in between may have dropped the version.
    const auto savedVersion = [this, id, folder]() -> std::optional<NativePluginVersion> {
        const NativePluginRecord* record = plugin(id);
        if (storageFailed_ || record == nullptr || !PluginIndex::isFolderName(folder))
            return std::nullopt;
        for (const auto& version : record->versions())
            if (version.folder == folder)
                return version;
        return std::nullopt;
    };
    if (!savedVersion()) {
        done(sentence(kVersionGone));
        return;
    }
    const fs::path bundle = directory_ / folder / bundleName;
    work_.run<PluginBundleInspection>(
        [bundle](const std::atomic<bool>& cancelled) {
            return NativePluginBundle::inspect(bundle, &cancelled);
        },
        [savedVersion, done](Inspected outcome) {
            if (std::holds_alternative<QString>(outcome)) {
                done(std::move(outcome));
                return;
            }
            const auto version = savedVersion();
            if (!version) {
                done(sentence(kVersionGone));
                return;
            }
            const auto& inspected = std::get<PluginBundleInspection>(outcome);
            // The folder must still hold what the index says was saved there, in its manifest and
            // in its fingerprint; a copy edited on disk is not offered for restoring.
            if (!(inspected.manifest == version->manifest) || inspected.fingerprint != version->fingerprint) {
                done(sentence(kSavedChangedOnDisk));
                return;
            }
            done(std::move(outcome));
        });
}

void NativePluginStore::restore(const std::string& id, const std::string& folder,
                                const std::string& reviewedFingerprint, const std::string& currentFingerprint,
                                Completion done) {
    enqueue([this, id, folder, reviewedFingerprint, currentFingerprint,
             done = std::move(done)](std::function<void()> finished) {
        // Each way out below ends in `finish`, which answers the caller and lets the queue go on.
        // A return without it would block all later installs.
        const auto finish = [done, finished](std::optional<QString> failure) {
            if (done)
                done(std::move(failure));
            finished();
        };
        const NativePluginRecord* record = plugin(id);
        // `currentFingerprint` is the build that was installed when the user agreed. If another
        // has taken its place since, the user would be replacing something other than what was
        // shown.
        if (record == nullptr || record->fingerprint != currentFingerprint) {
            finish(sentence(kInstalledChanged));
            return;
        }
        reviewRestoreNow(id, folder, [this, id, reviewedFingerprint, finish](Inspected outcome) {
            if (const QString* failure = std::get_if<QString>(&outcome)) {
                finish(*failure);
                return;
            }
            const auto saved = std::get<PluginBundleInspection>(outcome);
            if (saved.manifest.id != id || saved.fingerprint != reviewedFingerprint) {
                finish(sentence(kSavedChangedDuringReview));
                return;
            }
            const NativePluginRecord* replaced = plugin(id);
            // Asked before the install, because afterwards the record already carries the restored
            // fingerprint and the replaced one is no longer at hand.
            const bool accessLeft =
                replaced != nullptr && accessLeftBehind(id, replaced->fingerprint, saved.fingerprint);
            // A restore is an install whose source is the saved copy: it is copied to a new
            // folder, and the build it replaces enters the history. The restored fingerprint drops
            // out of that history in `finishInstall`, so a build is not both current and earlier.
            installNow(
                saved.bundle, saved.fingerprint,
                [this, saved, finish, accessLeft](std::optional<QString> failure) {
                    // The install has just set its own notice about an update; this one replaces
                    // it with the name and version that came back.
                    if (!failure)
                        setNotice(
                            QStringLiteral("Restored ") + QString::fromStdString(saved.manifest.name) +
                            QLatin1Char(' ') + QString::fromStdString(saved.manifest.version) +
                            QStringLiteral(". Current settings and display placement were kept.") +
                            (accessLeft ? QLatin1Char(' ') + QString::fromLatin1(accessNotKept) : QString()));
                    finish(std::move(failure));
                });
        });
    });
}

// --- settings of one plugin ----------------------------------------------------------

template <class Change> void NativePluginStore::mutate(const std::string& id, Change&& change) {
    // The change is made on a copy and published after it was saved. If the save fails, memory
    // still agrees with the disk and the notice gives the reason; an unknown id changes nothing.
    std::vector<NativePluginRecord> list = plugins_;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&id](const NativePluginRecord& record) { return record.id() == id; });
    if (it == list.end())
        return;
    change(*it);
    if (const auto failure = persist(list)) {
        setNotice(*failure);
        return;
    }
    publish(std::move(list));
}

void NativePluginStore::setEnabled(const std::string& id, bool enabled) {
    mutate(id, [enabled](NativePluginRecord& record) { record.enabled = enabled; });
    // The record decides, not the argument, because the save may have failed. A plugin that could
    // not be disabled is still enabled: `launch` finds its worker, and it goes on running. One
    // that could not be enabled stays stopped.
    const NativePluginRecord* record = plugin(id);
    if (record != nullptr && record->enabled) {
        launch(id);
        return;
    }
    stopWorker(id);
    setStatus(id, QStringLiteral("Disabled"));
}

void NativePluginStore::setVisible(const std::string& id, const std::string& display, bool visible) {
    // The record lists the displays where the plugin is hidden, so a display it has never met
    // shows it without any entry.
    mutate(id, [&display, visible](NativePluginRecord& record) {
        if (visible)
            record.hiddenDisplayIDs.erase(display);
        else
            record.hiddenDisplayIDs.insert(display);
    });
}

void NativePluginStore::setCompact(const std::string& id, bool compact) {
    mutate(id, [compact](NativePluginRecord& record) { record.compactActivity = compact; });
}

void NativePluginStore::restart(const std::string& id) {
    stopWorker(id);
    // Looked up after the stop, whose signals may have led a listener to change the list. A
    // disabled plugin is stopped and not launched again.
    const NativePluginRecord* record = plugin(id);
    if (record != nullptr && record->enabled)
        launch(id);
}

void NativePluginStore::remove(const std::string& id) {
    std::vector<NativePluginRecord> list;
    for (const auto& record : plugins_)
        if (record.id() != id)
            list.push_back(record);
    // Saved before anything is stopped: if the index cannot be written, the plugin stays installed
    // and keeps running.
    if (const auto failure = persist(list)) {
        setNotice(*failure);
        return;
    }
    stopWorker(id);
    publish(std::move(list));
    // `stopWorker` leaves the status alone, so it is removed here; otherwise a plugin installed
    // later under the same id would begin with the old text.
    setStatus(id, std::nullopt);
}

} // namespace kyrozand
