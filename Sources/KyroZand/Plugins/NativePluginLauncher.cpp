#include "Plugins/NativePluginLauncher.h"

#include <QPointer>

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
    entries_[id] = Entry{generation, nullptr};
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
    entries_[id] = Entry{generation, worker};
    // Reports come from the worker's threads; each becomes one main-thread job that
    // acts only while the worker is still the plugin's current one.
    NativePluginLauncher* launcher = this;
    const NativePluginProcess* identity = worker.get();
    const auto onMain = [launcher, id, identity](auto work) {
        // The worker is stopped (its reports cleared) before the launcher goes away.
        QMetaObject::invokeMethod(
            launcher,
            [self = QPointer<NativePluginLauncher>(launcher), id, identity,
             work = std::move(work)]() mutable {
                if (self && self->current(id, identity))
                    work(*self);
            },
            Qt::QueuedConnection);
    };
    worker->setCallbacks(PluginWorkerCallbacks{
        [onMain, id](zand::PluginMessage message) {
            onMain([id, message = std::move(message)](NativePluginLauncher& launcher) mutable {
                if (launcher.events_.message)
                    launcher.events_.message(id, std::move(message));
            });
        },
        [onMain, id] {
            onMain([id](NativePluginLauncher& launcher) {
                if (launcher.events_.exited)
                    launcher.events_.exited(id);
            });
        },
        [onMain, id](PluginWorkerFailure why) {
            onMain([id, why = std::move(why)](NativePluginLauncher& launcher) {
                if (launcher.events_.failed)
                    launcher.events_.failed(id, why);
            });
        },
        // The plugin could not run: shown as a start that throws is shown below.
        [onMain, id](std::string sentence) {
            onMain([id, sentence = std::move(sentence)](NativePluginLauncher& launcher) {
                launcher.failLaunch(id, QString::fromStdString(sentence));
            });
        }});
    try {
        worker->start(inspected.executable, id, inspected.bundle.parent_path(),
                      inspected.manifest.launchMode);
    } catch (const std::exception& e) {
        failLaunch(id, QString::fromUtf8(e.what()));
    }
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
