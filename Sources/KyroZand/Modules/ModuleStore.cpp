#include "Modules/ModuleStore.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QFileInfo>
#include <QtDebug>

#include "Modules/ModuleRunnerJob.h"
#include "Support/AtomicFile.h"
#include "zand/Json.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace kyrozand {

namespace json = zand::json;
using zand::InstalledModule;
using zand::ModuleFeedEvent;
using zand::ModulePackage;
using zand::ModuleProblem;

namespace {

const char* const kNeedsRecovery = "Saved module data needs recovery.";
const char* const kPackageTooLarge = "Module exceeds the 256 KB package limit.";

QString sentence(const std::string& text) {
    return QString::fromStdString(text);
}

void logLine(const QString& line) {
    qWarning().noquote() << QStringLiteral("KyroZand: ") + line;
}

bool declaresAction(const ModulePackage& package, const std::string& action) {
    return std::any_of(package.actions.begin(), package.actions.end(),
                       [&](const zand::ModuleAction& a) { return a.id == action; });
}

bool isRunnable(const std::optional<QString>& path) {
    if (!path)
        return false;
    const QFileInfo info(*path);
    return info.isFile() && info.isExecutable();
}

} // namespace

ModuleStore& ModuleStore::shared() {
    static ModuleStore* instance = [] {
        auto* store = new ModuleStore(std::nullopt, std::nullopt, QCoreApplication::instance());
        // No runner process may outlive the program.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, store, &ModuleStore::cancelAll);
        return store;
    }();
    return *instance;
}

QString ModuleStore::defaultFileURL() {
    return AppPaths::applicationSupport() + QStringLiteral("/modules-v1.json");
}

ModuleStore::ModuleStore(std::optional<QString> fileURL, std::optional<QString> runnerURL, QObject* parent)
    : QObject(parent), fileURL_(fileURL.value_or(defaultFileURL())),
      runnerURL_(runnerURL ? std::move(runnerURL) : std::optional(ModuleExecution::installedRunnerPath())) {
    load();
}

ModuleStore::~ModuleStore() {
    cancelAll();
}

// --- the modules file ------------------------------------------------------------

void ModuleStore::load() {
    const auto read = AtomicFile::read(fileURL_, maximumFileBytes);
    switch (read.status) {
    case AtomicFile::ReadResult::Status::Missing:
        return; // the first write creates it
    case AtomicFile::ReadResult::Status::TooLarge:
        enterRecovery(QStringLiteral("Saved modules exceed the storage limit."));
        return;
    case AtomicFile::ReadResult::Status::Failed:
        enterRecovery(read.error);
        return;
    case AtomicFile::ReadResult::Status::Read:
        break;
    }
    std::vector<InstalledModule> list;
    try {
        list = json::decodeDocument<std::vector<InstalledModule>>(
            std::string_view(read.bytes.constData(), static_cast<std::size_t>(read.bytes.size())));
    } catch (const json::DecodeError& e) {
        enterRecovery(sentence(e.what()));
        return;
    }
    std::set<std::string> ids;
    for (const auto& m : list)
        ids.insert(m.id());
    if (list.size() > maximumModules || ids.size() != list.size()) {
        enterRecovery(QStringLiteral("Invalid saved module index."));
        return;
    }
    try {
        for (const auto& m : list) {
            m.package.validate();
            ModulePackage::validateState(m.state);
            ModulePackage::validateState(m.configuration);
        }
    } catch (const ModuleProblem& problem) {
        enterRecovery(sentence(problem.message()));
        return;
    }
    modules_ = std::move(list);
    encoded_.assign(modules_.size(), std::string());
}

void ModuleStore::enterRecovery(const QString& description) {
    storageUnavailable_ = true;
    notice_ = QStringLiteral("Could not read saved modules. The original file has been kept: ") + description;
    logLine(QStringLiteral("the modules file %1 could not be read and was left as it is: %2")
                .arg(fileURL_, description));
}

std::optional<QString> ModuleStore::persist(const std::vector<InstalledModule>& list,
                                            std::vector<std::string>& encoded) const {
    if (storageUnavailable_)
        return QString::fromLatin1(kNeedsRecovery);
    // The list is written whole on every change, but only the modules that changed are
    // encoded again: the others keep their encoded form. The writer puts a list out as
    // its elements between brackets, separated by commas, so joining the elements gives
    // the very bytes of encoding the list at once.
    std::size_t size = 2 + (list.empty() ? 0 : list.size() - 1);
    try {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (encoded[i].empty())
                encoded[i] = json::write(json::encode(list[i]));
            size += encoded[i].size();
        }
    } catch (const json::EncodeError& e) {
        return sentence(e.what());
    }
    if (size > static_cast<std::size_t>(maximumFileBytes))
        return QStringLiteral("Module storage limit reached.");
    QByteArray document;
    document.reserve(static_cast<qsizetype>(size));
    document.append('[');
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (i != 0)
            document.append(',');
        document.append(encoded[i].data(), static_cast<qsizetype>(encoded[i].size()));
    }
    document.append(']');
    return AtomicFile::write(fileURL_, document);
}

template <class Change> void ModuleStore::edit(const std::string& id, Change&& change) {
    const auto it = std::find_if(modules_.begin(), modules_.end(),
                                 [&](const InstalledModule& m) { return m.id() == id; });
    if (it == modules_.end())
        return;
    // Only the changed module is copied: it takes the old one's place while the list is
    // written and gives it back when the write fails, so the published list never
    // holds a change that is not in the file. Observers hear of nothing until then.
    const auto index = static_cast<std::size_t>(it - modules_.begin());
    InstalledModule changed = *it;
    change(changed);
    std::swap(*it, changed);
    std::string previous = std::exchange(encoded_[index], std::string());
    if (const auto failure = persist(modules_, encoded_)) {
        std::swap(*it, changed);
        encoded_[index] = std::move(previous);
        // Neither message is cleared by a later success: the user should see that a
        // change was lost.
        setNotice(*failure);
        setError(id, *failure);
        return;
    }
    Q_EMIT modulesChanged();
}

void ModuleStore::setNotice(std::optional<QString> notice) {
    if (notice_ == notice)
        return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
}

void ModuleStore::setError(const std::string& id, const QString& sentence) {
    errors_[id] = sentence;
    Q_EMIT errorsChanged();
}

void ModuleStore::clearError(const std::string& id) {
    if (errors_.erase(id) != 0)
        Q_EMIT errorsChanged();
}

const InstalledModule* ModuleStore::module(const std::string& id) const {
    const auto it = std::find_if(modules_.begin(), modules_.end(),
                                 [&](const InstalledModule& m) { return m.id() == id; });
    return it == modules_.end() ? nullptr : &*it;
}

std::vector<InstalledModule> ModuleStore::visible(const std::string& displayID) const {
    std::vector<InstalledModule> result;
    std::copy_if(modules_.begin(), modules_.end(), std::back_inserter(result),
                 [&](const InstalledModule& m) { return m.isVisible(displayID); });
    return result;
}

// --- operations of the views -----------------------------------------------------

void ModuleStore::install(const ModulePackage& package) {
    package.validate();
    // A default value can be short in characters and long in bytes; a configuration
    // that breaks the state rules would make the saved file unreadable at the next start.
    ModulePackage::validateState(package.defaultSettings());
    if (storageUnavailable_)
        throw ModuleProblem("Saved module data needs recovery before installing another module.");
    if (modules_.size() >= maximumModules)
        throw ModuleProblem("This preview supports up to 20 modules.");
    if (module(package.id) != nullptr)
        throw ModuleProblem(
            "This module is already installed. Remove it before installing a different version; "
            "updates arrive in the creator beta.");
    modules_.emplace_back(package);
    encoded_.emplace_back();
    if (const auto failure = persist(modules_, encoded_)) {
        // Taken back before anyone heard of it: a failed install changes nothing.
        modules_.pop_back();
        encoded_.pop_back();
        throw ModuleProblem(failure->toStdString());
    }
    Q_EMIT modulesChanged();
    setNotice(std::nullopt);
    invoke(package.id);
}

void ModuleStore::configure(const std::string& id, const std::string& key, const std::string& value) {
    const InstalledModule* installed = module(id);
    if (installed == nullptr)
        return;
    const auto& settings = installed->package.settings;
    if (std::none_of(settings.begin(), settings.end(),
                     [&](const zand::ModuleSetting& s) { return s.id == key; }))
        return;
    const std::string kept = zand::text::prefixCharacters(value, maximumSettingCharacters);
    // 200 characters can still be too many bytes for the state rules, and a saved
    // configuration that breaks them would make the whole file unreadable at the next
    // start: such a value is refused, and the module keeps running as it was.
    zand::ModuleTextMap configuration = installed->configuration;
    configuration[key] = kept;
    try {
        ModulePackage::validateState(configuration);
    } catch (const ModuleProblem& problem) {
        setError(id, sentence(problem.message()));
        return;
    }
    cancel(id);
    edit(id, [&](InstalledModule& m) { m.configuration[key] = kept; });
    invoke(id);
}

void ModuleStore::setEnabled(const std::string& id, bool enabled) {
    if (!enabled) {
        cancel(id);
        edit(id, [](InstalledModule& m) { m.enabled = false; });
        return;
    }
    edit(id, [](InstalledModule& m) { m.enabled = true; });
    invoke(id); // nothing happens when the write failed: the module is still disabled
}

void ModuleStore::setVisible(const std::string& id, const std::string& displayID, bool visible) {
    edit(id, [&](InstalledModule& m) {
        if (visible)
            m.hiddenDisplayIDs.erase(displayID);
        else
            m.hiddenDisplayIDs.insert(displayID);
    });
}

void ModuleStore::setCompact(const std::string& id, bool compact) {
    edit(id, [&](InstalledModule& m) { m.compactActivity = compact; });
}

void ModuleStore::remove(const std::string& id) {
    cancel(id);
    std::vector<InstalledModule> rest;
    std::vector<std::string> restEncoded;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        if (modules_[i].id() == id)
            continue;
        rest.push_back(modules_[i]);
        restEncoded.push_back(encoded_[i]);
    }
    if (const auto failure = persist(rest, restEncoded)) {
        setNotice(*failure);
        return;
    }
    modules_ = std::move(rest);
    encoded_ = std::move(restEncoded);
    Q_EMIT modulesChanged();
    clearError(id);
    if (onRemove)
        onRemove(id);
}

ModulePackage ModuleStore::readPackage(const QString& path) {
    // One byte past the limit is enough to know that a package is too large.
    const auto read = AtomicFile::read(path, static_cast<qint64>(ModulePackage::maximumBytes) + 1);
    switch (read.status) {
    case AtomicFile::ReadResult::Status::TooLarge:
        throw ModuleProblem(kPackageTooLarge);
    case AtomicFile::ReadResult::Status::Missing:
    case AtomicFile::ReadResult::Status::Failed:
        throw ModuleProblem(QStringLiteral("The module file %1 could not be read: %2.")
                                .arg(QFileInfo(path).fileName(), read.error)
                                .toStdString());
    case AtomicFile::ReadResult::Status::Read:
        break;
    }
    return ModulePackage::decode(
        std::string_view(read.bytes.constData(), static_cast<std::size_t>(read.bytes.size())));
}

ModulePackage ModuleStore::example(const QString& name, const QString& resourceFolder) {
    // The name is one of ours, but it must never lead out of the examples' folder.
    const bool plainName =
        !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.'));
    const QString path =
        resourceFolder + QStringLiteral("/Modules/") + name + QStringLiteral(".kyrozandmodule");
    if (!plainName || !QFileInfo(path).isFile())
        throw ModuleProblem("Example package is missing. Install the packaged KyroZand app.");
    return readPackage(path);
}

// --- runs ------------------------------------------------------------------------

void ModuleStore::invoke(const std::string& id, const std::optional<std::string>& action,
                         const std::optional<ModuleFeedEvent>& event) {
    const InstalledModule* installed = module(id);
    if (installed == nullptr || !installed->enabled || jobs_.count(id) != 0)
        return;
    if (running_.size() >= maximumRunning) {
        setError(id, QStringLiteral("Other modules are busy. Try again shortly."));
        return;
    }
    if (action && !declaresAction(installed->package, *action)) {
        setError(id, QStringLiteral("This action is not available."));
        return;
    }
    if (!isRunnable(runnerURL_)) {
        setError(id, QStringLiteral("Install the packaged KyroZand app to run modules."));
        return;
    }

    const QUuid generation = QUuid::createUuid();
    auto* job = new ModuleExecution(*runnerURL_, runTimeout, this);
    connect(job, &ModuleExecution::finished, this,
            [this, id, generation](const ModuleRunOutcome& outcome) { finish(id, generation, outcome); });
    generations_[id] = generation;
    jobs_[id] = job;
    running_.insert(id);
    const bool hadError = errors_.erase(id) != 0;
    job->run(
        zand::ModuleRequest(installed->package, installed->state, installed->configuration, action, event));
    // Announced once the run has started, so that an observer's reaction (a Stop, say)
    // finds the run in place.
    Q_EMIT runningChanged();
    if (hadError)
        Q_EMIT errorsChanged();
}

void ModuleStore::finish(const std::string& id, const QUuid& generation, const ModuleRunOutcome& outcome) {
    const auto current = [&] {
        const auto it = generations_.find(id);
        return it != generations_.end() && it->second == generation;
    };
    if (!current())
        return; // cancelled or replaced: dropped without a trace

    if (outcome.succeeded()) {
        const InstalledModule* installed = module(id);
        if (installed != nullptr && installed->enabled && installed->state != outcome.state()) {
            const auto& state = outcome.state();
            edit(id, [&](InstalledModule& m) { m.state = state; });
        }
        // Observers of the new list may have cancelled or restarted the module.
        if (!current())
            return;
    } else if (!outcome.cancelled()) {
        setError(id, sentence(outcome.errorText()));
    }
    // A cancellation that still carries the current generation has no sentence to
    // show, but the run is over all the same.
    endRun(id);
    drainWaitingEvents();
}

void ModuleStore::endRun(const std::string& id) {
    generations_.erase(id);
    if (const auto it = jobs_.find(id); it != jobs_.end()) {
        it->second->deleteLater();
        jobs_.erase(it);
    }
    if (running_.erase(id) != 0)
        Q_EMIT runningChanged();
}

void ModuleStore::drainWaitingEvents() {
    std::vector<std::string> waiting; // in ascending id order (the map is sorted)
    for (const auto& [id, event] : pendingEvents_)
        waiting.push_back(id);
    for (const auto& id : waiting) {
        const auto it = pendingEvents_.find(id);
        if (it == pendingEvents_.end() || running_.size() >= maximumRunning || jobs_.count(id) != 0)
            continue;
        const ModuleFeedEvent event = std::move(it->second);
        pendingEvents_.erase(it);
        receive(id, event);
    }
}

void ModuleStore::cancel(const std::string& id) {
    pendingEvents_.erase(id);
    generations_.erase(id);
    if (const auto it = jobs_.find(id); it != jobs_.end()) {
        ModuleExecution* job = it->second;
        jobs_.erase(it);
        job->cancel();
        job->deleteLater();
    }
    if (running_.erase(id) != 0)
        Q_EMIT runningChanged();
}

void ModuleStore::cancelAll() {
    std::vector<std::string> ids;
    for (const auto& [id, job] : jobs_)
        ids.push_back(id);
    for (const auto& id : ids)
        cancel(id);
}

void ModuleStore::receive(const std::string& id, const ModuleFeedEvent& event) {
    const InstalledModule* installed = module(id);
    if (installed == nullptr || !installed->enabled)
        return;
    const auto& package = installed->package;
    const auto& permissions = package.permissions;
    if (std::find(permissions.begin(), permissions.end(), ModulePackage::mqttReadPermission) ==
            permissions.end() ||
        !package.feeds || package.feeds->empty())
        return;
    if (std::none_of(package.feeds->begin(), package.feeds->end(),
                     [&](const zand::ModuleFeed& f) { return f.id == event.feedID; }))
        return;
    if (event.json.size() > maximumEventJsonBytes)
        return;
    if (jobs_.count(id) != 0 || running_.size() >= maximumRunning) {
        pendingEvents_[id] = event; // the newest event replaces a waiting one
        return;
    }
    invoke(id, std::nullopt, event);
}

} // namespace kyrozand
