#include "Plugins/NativePluginLauncher.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <malloc.h>

#include "Plugins/NativePluginBundle.h"
#include "Plugins/NativePluginRecord.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/PluginChildWatch.h"

namespace kyrozand {

NativePluginLauncher::NativePluginLauncher(std::filesystem::path directory, QObject* parent)
    : QObject(parent), directory_(std::move(directory)) {}

NativePluginLauncher::~NativePluginLauncher() {
    for (auto& [id, entry] : entries_)
        if (entry.worker)
            entry.worker->stop();
    // The launcher ends with the program, which returns only once every plugin's session
    // is empty: the guard's kill 2 s after a termination request, or, for a guard that
    // was killed or stopped, the watching thread's own, must have happened, or a plugin
    // that ignores SIGTERM would outlive us.
    (void)PluginChildWatch::waitForAll(PluginChildWatch::finishLimit);
}

std::vector<std::string> NativePluginLauncher::workers() const {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : entries_)
        ids.push_back(id);
    return ids;
}

std::optional<zand::Uuid> NativePluginLauncher::session(const std::string& id) const {
    const auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.worker)
        return std::nullopt;
    return it->second.worker->session();
}

bool NativePluginLauncher::awaitingConnection(const std::string& id) const {
    const auto it = entries_.find(id);
    return it != entries_.end() && it->second.worker && it->second.worker->awaitingConnection();
}

std::optional<QString> NativePluginLauncher::send(const std::string& id, const zand::PluginMessage& message) {
    const auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.worker)
        return QString::fromLatin1(NativePluginProcess::queueUnavailable);
    try {
        it->second.worker->send(message);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

void NativePluginLauncher::launch(const NativePluginRecord& record) {
    const std::string id = record.id();
    if (entries_.contains(id))
        return;
    const std::uint64_t generation = ++generations_;
    entries_[id] = Entry{generation, nullptr, nullptr};
    const std::filesystem::path bundle = directory_ / record.folder / NativePluginStore::bundleName;
    QPointer<NativePluginLauncher> self(this);
    // The whole bundle check runs again on every launch, seal included; it reads every
    // file, so it runs off the main thread.
    work_.run<PluginBundleInspection>(
        [bundle](const std::atomic<bool>& cancelled) {
            // The check reads and hashes every file of the bundle on this pool thread,
            // whose own allocator arena would otherwise keep the high-water mark of
            // that work resident for as long as the program runs.
            struct TrimAfter {
                ~TrimAfter() { ::malloc_trim(0); }
            } trim;
            return NativePluginBundle::inspect(bundle, &cancelled);
        },
        [self, id, generation, record](PluginOutcome<PluginBundleInspection> outcome) {
            if (!self)
                return;
            const auto it = self->entries_.find(id);
            // Stopped, or replaced by a later launch, while the copy was checked.
            if (it == self->entries_.end() || it->second.generation != generation)
                return;
            if (const QString* failure = std::get_if<QString>(&outcome)) {
                self->failLaunch(id, *failure);
                return;
            }
            self->run(id, generation, record, std::get<PluginBundleInspection>(outcome));
        });
}

void NativePluginLauncher::failLaunch(const std::string& id, const QString& sentence) {
    stop(id);
    if (events_.launchFailed)
        events_.launchFailed(id, sentence);
}

bool NativePluginLauncher::current(const std::string& id, const NativePluginProcess* worker) const {
    const auto it = entries_.find(id);
    return it != entries_.end() && it->second.worker.get() == worker;
}

void NativePluginLauncher::run(const std::string& id, std::uint64_t generation,
                               const NativePluginRecord& record, const PluginBundleInspection& inspected) {
    if (inspected.manifest.id.starts_with(NativePluginStore::reservedPrefix)) {
        failLaunch(id, QStringLiteral("This namespace is reserved for built-in services."));
        return;
    }
    if (!(inspected.manifest == record.manifest) || inspected.fingerprint != record.fingerprint) {
        failLaunch(id, QString::fromLatin1(changedOnDisk));
        return;
    }
    auto worker = std::make_shared<NativePluginProcess>();
    auto inbox = std::make_shared<PluginInbox>();
    entries_[id] = Entry{generation, worker, inbox};
    // Reports come from the worker's threads and wait in its inbox, in order; the main
    // thread is asked to take them in when the first one arrives, and takes them in only
    // while the worker is still the plugin's current one.
    NativePluginLauncher* launcher = this;
    const NativePluginProcess* identity = worker.get();
    const auto onMain = [launcher, id, identity, inbox](PluginInbox::Kind kind,
                                                        std::function<void(NativePluginLauncher&)> work,
                                                        std::size_t bytes = 0) {
        // Jobs run only inside takeIn(), on the launcher, which outlives its workers'
        // reports (they are cleared before it goes).
        if (!inbox->put(kind, [launcher, work = std::move(work)] { work(*launcher); }, bytes))
            return;
        QMetaObject::invokeMethod(
            launcher,
            [self = QPointer<NativePluginLauncher>(launcher), id, identity, inbox] {
                if (self)
                    self->takeIn(id, identity, inbox);
            },
            Qt::QueuedConnection);
    };
    worker->setCallbacks(PluginWorkerCallbacks{
        [onMain, id](zand::PluginMessage message, std::size_t bytes) {
            const PluginInbox::Kind kind = inboxKind(message.type);
            onMain(
                kind,
                [id, message = std::move(message)](NativePluginLauncher& launcher) mutable {
                    if (launcher.events_.message)
                        launcher.events_.message(id, std::move(message));
                },
                bytes);
        },
        [onMain, id] {
            onMain(PluginInbox::Kind::ordered, [id](NativePluginLauncher& launcher) {
                if (launcher.events_.exited)
                    launcher.events_.exited(id);
            });
        },
        [onMain, id](PluginWorkerFailure why) {
            onMain(PluginInbox::Kind::ordered, [id, why = std::move(why)](NativePluginLauncher& launcher) {
                if (launcher.events_.failed)
                    launcher.events_.failed(id, why);
            });
        },
        // The plugin could not run: shown as a start that throws is shown below.
        [onMain, id](std::string sentence) {
            onMain(PluginInbox::Kind::ordered,
                   [id, sentence = std::move(sentence)](NativePluginLauncher& launcher) {
                       launcher.failLaunch(id, QString::fromStdString(sentence));
                   });
        },
        [inbox] { return inbox->admit(); }});
    try {
        worker->start(inspected.executable, id, inspected.bundle.parent_path(),
                      inspected.manifest.launchMode);
    } catch (const std::exception& e) {
        failLaunch(id, QString::fromUtf8(e.what()));
    }
}

PluginInbox::Kind NativePluginLauncher::inboxKind(std::string_view type) {
    using Kind = PluginInbox::Kind;
    // Only what says the latest state may be replaced by a newer one of its kind; an
    // answer, a result and the handshake are taken in as they came.
    if (type == "snapshot")
        return Kind::snapshot;
    if (type == "present")
        return Kind::present;
    if (type == "heartbeat")
        return Kind::heartbeat;
    if (type == "frame")
        return Kind::frame;
    if (type == "caption")
        return Kind::caption;
    if (type == "agenda")
        return Kind::agenda;
    return Kind::ordered;
}

std::chrono::nanoseconds NativePluginLauncher::snapshotSpacing() {
    qreal fastest = 0;
    for (const QScreen* screen : QGuiApplication::screens())
        fastest = std::max(fastest, screen->refreshRate());
    // A display that reports no rate, or an absurd one, is taken as the common 60 Hz.
    if (!(fastest >= 24 && fastest <= 500))
        fastest = 60;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / fastest));
}

std::uint64_t NativePluginLauncher::droppedSnapshots(const std::string& id) const {
    const auto it = entries_.find(id);
    return it != entries_.end() && it->second.inbox ? it->second.inbox->dropped(PluginInbox::Kind::snapshot) : 0;
}

std::size_t NativePluginLauncher::highestWaitingWeight(const std::string& id) const {
    const auto it = entries_.find(id);
    return it != entries_.end() && it->second.inbox ? it->second.inbox->highestWeight() : 0;
}

namespace {

// What must have waited in a spell before its end gives memory back: a plugin that
// sends a little now and then costs no trim.
constexpr std::size_t trimAfterWeight = 1024 * 1024;

} // namespace

void NativePluginLauncher::takeIn(const std::string& id, const NativePluginProcess* worker,
                                  const std::shared_ptr<PluginInbox>& inbox) {
    // A turn takes in a bounded number of reports, so the panel draws and the user's
    // input is heard between turns however much a plugin sends.
    constexpr int perTurn = 64;
    for (int taken = 0; taken < perTurn; ++taken) {
        // A report may have stopped the worker, or replaced it: the inbox, held here, is
        // the plugin's only while its worker is, whatever address a new worker has.
        const auto entry = entries_.find(id);
        if (entry == entries_.end() || entry->second.inbox != inbox || !current(id, worker))
            return;
        const auto now = PluginInbox::Clock::now();
        const auto spacing = snapshotSpacing();
        const bool due = !inbox->lastSnapshot || now - *inbox->lastSnapshot >= spacing;
        PluginInbox::Taken next = inbox->take(due);
        if (next.resumeReading)
            entry->second.worker->resumeReading();
        if (next.held) {
            // The dashboard waits for the next frame, where a newer one may replace it;
            // whatever came after it waits behind it.
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(*inbox->lastSnapshot + spacing - now);
            QTimer::singleShot(std::max(wait, std::chrono::milliseconds(1)), Qt::PreciseTimer, this,
                               [this, id, worker, inbox] { takeIn(id, worker, inbox); });
            return;
        }
        if (!next.job) {
            // Nothing waits: the next report asks again. After a busy spell the
            // allocator keeps what the spell freed in the middle of its heap; it goes
            // back to the system now, not at the next spell's end.
            if (next.spellWeight >= trimAfterWeight)
                ::malloc_trim(0);
            return;
        }
        if (next.kind == PluginInbox::Kind::snapshot)
            inbox->lastSnapshot = now;
        next.job();
    }
    QMetaObject::invokeMethod(
        this, [this, id, worker, inbox] { takeIn(id, worker, inbox); }, Qt::QueuedConnection);
}

void NativePluginLauncher::stop(const std::string& id) {
    const auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    const std::shared_ptr<NativePluginProcess> worker = std::move(it->second.worker);
    entries_.erase(it);
    if (worker)
        worker->stop();
}

} // namespace kyrozand
