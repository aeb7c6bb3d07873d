#include "Modules/ModuleStore.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include "Modules/ModuleRunnerJob.h"
#include "Support/AtomicFile.h"
#include "Support/FileNotice.h"
#include "zand/Json.h"
#include "zand/JsonList.h"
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
        auto* store =
            new ModuleStore(std::nullopt, std::nullopt, QCoreApplication::instance(), Threading::background);
        // No runner process may outlive the program.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, store, &ModuleStore::cancelAll);
        // A file that could not be read is told at start, not only in the settings pane.
        QObject::connect(store, &ModuleStore::loaded, store, [store] { store->fileNotice().announce(); });
        return store;
    }();
    return *instance;
}

QString ModuleStore::defaultFileURL() {
    return AppPaths::applicationSupport() + QStringLiteral("/modules-v1.json");
}

ModuleStore::ModuleStore(std::optional<QString> fileURL, std::optional<QString> runnerURL, QObject* parent,
                         Threading threading)
    : QObject(parent), fileURL_(fileURL.value_or(defaultFileURL())),
      runnerURL_(runnerURL ? std::move(runnerURL) : std::optional(ModuleExecution::installedRunnerPath())),
      threading_(threading) {
    fileNotice_ = new FileNotice(QStringLiteral("KyroZand modules"), {}, {}, this);
    if (threading_ == Threading::callerThread) {
        applyLoad(readFile(fileURL_));
        return;
    }
    loading_ = true;
    loadTask_ = std::packaged_task<LoadResult()>([file = fileURL_] { return readFile(file); });
    loadResult_ = loadTask_.get_future();
    // The read starts on the next turn of the event loop: at start the program makes
    // its first panels in this turn, and a reader working through a large file beside
    // them (on the one heap, mapping and faulting in memory) slowed them by about a
    // tenth. The modules arrive after the first paint either way.
    QMetaObject::invokeMethod(
        this, [this] { startLoader(); }, Qt::QueuedConnection);
}

void ModuleStore::startLoader() {
    if (!loading_ || !loadTask_.valid())
        return;
    // The thread ends with its work. The destructor waits for it before the object
    // goes, so the call it posts never outlives the store (a posted call to a deleted
    // object is dropped).
    auto task = std::make_shared<std::packaged_task<LoadResult()>>(std::move(loadTask_));
    try {
        loader_ = std::thread([this, task] {
            (*task)();
            QMetaObject::invokeMethod(
                this, [this] { finishLoading(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        // No thread could be made (the user's thread limit): the file is read here, as
        // a store without threads of its own reads it, rather than ending the program.
        logLine(QStringLiteral("could not start a thread to read the modules file (%1); reading it on the "
                               "main thread")
                    .arg(QString::fromLocal8Bit(e.what())));
        loadTask_ = std::move(*task);
        finishLoading();
    }
}

ModuleStore::~ModuleStore() {
    cancelAll();
}

// --- the modules file ------------------------------------------------------------

namespace {

// The writer puts an object's keys in ascending order: "compactActivity",
// "configuration", "enabled", "hiddenDisplayIDs", "package", "state". Throws
// `json::EncodeError`. Only what is not in the file is made.
void encodeModule(const InstalledModule& m, ModuleStore::EncodedModule& e) {
    if (e.storedWhole())
        return;
    // Each part is kept until the file holds it, so none keeps the slack the writer's
    // growth left in it.
    const auto exact = [](std::string text) {
        text.shrink_to_fit();
        return std::make_shared<const std::string>(std::move(text));
    };
    if (!e.hasPackage())
        e.package = exact(json::write(m.package.toJson()));
    if (e.before && e.after)
        return;
    std::string before = m.compactActivity ? "{\"compactActivity\":true" : "{\"compactActivity\":false";
    before += ",\"configuration\":";
    before += json::write(json::encode(m.configuration));
    before += m.enabled ? ",\"enabled\":true" : ",\"enabled\":false";
    before += ",\"hiddenDisplayIDs\":";
    before += json::write(json::encode(m.hiddenDisplayIDs));
    before += ",\"package\":";
    e.after = exact(",\"state\":" + json::write(json::encode(m.state)) + "}");
    e.before = exact(std::move(before));
}

// What no view of the list shows is kept only in the encoded package: the script (half
// of a large package), which a run reads from there, and the card and page components,
// which the stage reads back for the one module it shows (see `components`). The
// summary and author stay: the Modules pane shows them for every module.
void dropUnshown(InstalledModule& m, const ModuleStore::EncodedModule& e) {
    if (!e.hasPackage())
        return;
    std::string().swap(m.package.script);
    std::vector<zand::ModuleComponent>().swap(m.package.page);
    std::vector<zand::ModuleComponent>().swap(m.package.card);
}

// The changed module's form: the same package bytes, the rest to be made again.
ModuleStore::EncodedModule withChange(const ModuleStore::EncodedModule& old) {
    ModuleStore::EncodedModule changed;
    changed.stored = old.stored;
    changed.changed = true;
    changed.package = old.package;
    return changed;
}

std::size_t hashOf(std::string_view bytes) {
    return std::hash<std::string_view>{}(bytes);
}

// The module's object as the file last read or written holds it, checked against what
// the store knows of it. A failure is described for a sentence.
std::optional<std::string> readBack(const ModuleStore::StoredModule& stored, std::string& out) {
    out.resize(stored.length);
    const auto read = stored.file->readAt(stored.offset, out.data(), stored.length);
    if (read.error)
        return read.error.message();
    if (read.count != stored.length || hashOf(out) != stored.hash)
        return std::string("the file was changed by another program");
    return std::nullopt;
}

// A module's package bytes, for a run: from memory, or read back from the file.
// Throws `ModuleProblem`.
std::string packageBytes(const ModuleStore::EncodedModule& encoded) {
    if (encoded.package)
        return *encoded.package;
    std::string object;
    if (const auto failure = readBack(*encoded.stored, object))
        throw ModuleProblem("This module could not be read back from the saved modules file (" + *failure +
                            "). Quit and reopen KyroZand to load the saved modules again.");
    object.erase(0, encoded.stored->packageStart);
    object.resize(encoded.stored->packageLength);
    return object;
}

// The whole package of a module, as the runner and the stage need it. Throws
// `ModuleProblem`.
ModulePackage decodedPackage(const ModuleStore::EncodedModule& encoded) {
    const std::string bytes = packageBytes(encoded);
    try {
        return ModulePackage::fromJson(json::parse(bytes));
    } catch (const json::DecodeError& e) {
        throw ModuleProblem(std::string("This module could not be read back from the saved modules file (") +
                            e.what() + "). Quit and reopen KyroZand to load the saved modules again.");
    }
}

} // namespace

std::vector<zand::ModuleComponent> ModuleStore::components(const std::string& id, Components which) const {
    const InstalledModule* installed = module(id);
    if (installed == nullptr)
        return {};
    const auto index = static_cast<std::size_t>(installed - modules_.data());
    const auto pick = [which](const ModulePackage& package) {
        return which == Components::page ? package.page : package.card;
    };
    if (!encoded_[index].hasPackage())
        return pick(installed->package); // nothing encoded: the record has kept everything
    // A package never changes while it is installed, so the last one read stays good
    // until its module goes.
    if (!componentCache_ || componentCache_->id != id) {
        try {
            ModulePackage package = decodedPackage(encoded_[index]);
            componentCache_ = ComponentCache{id, std::move(package.card), std::move(package.page)};
        } catch (const ModuleProblem& problem) {
            logLine(QStringLiteral("the module %1 could not be read: %2")
                        .arg(QString::fromStdString(id), sentence(problem.message())));
            return {};
        }
    }
    return which == Components::page ? componentCache_->page : componentCache_->card;
}

ModuleStore::LoadResult ModuleStore::readFile(const QString& fileURL) {
    using Status = zand::files::ReadResult::Status;
    LoadResult result;
    // Kept open: the modules' bytes are read back from this very file when a change is
    // written or a module runs, instead of being kept in memory.
    const auto read =
        zand::files::readBounded(std::filesystem::path(QFile::encodeName(fileURL).toStdString()),
                                 static_cast<std::uintmax_t>(maximumFileBytes), zand::files::KeepOpen::yes);
    switch (read.status) {
    case Status::missing:
        return result; // the first write creates it
    case Status::tooLarge:
        result.failure = QStringLiteral("Saved modules exceed the storage limit.");
        return result;
    case Status::failed:
        result.failure = QString::fromStdString(read.reason);
        return result;
    case Status::loaded:
        break;
    }
    const std::string_view bytes = read.bytes;
    // One module's document at a time: the whole file's document would be several
    // times the file. Each module is checked and encoded as soon as it is read, and what
    // no view shows dropped (see `dropUnshown`), so what stays is what the store keeps. The
    // failure is the one reading the whole file first and checking it after would
    // have found: a module that cannot be read, else a broken index, else the first
    // module that breaks a rule.
    std::vector<InstalledModule> list;
    std::vector<EncodedModule> encoded;
    std::optional<QString> unreadable;
    std::optional<QString> invalid;
    std::set<std::string> ids;
    bool repeated = false;
    // Where the next module's object starts when the file is the writer's own bytes,
    // as a file the store wrote is; once it is not, every module keeps its encoded
    // form in memory until the first write.
    std::size_t cursor = bytes.starts_with('[') ? 1 : std::string_view::npos;
    const auto place = [&](EncodedModule& e) {
        if (cursor == std::string_view::npos)
            return;
        const std::size_t length = e.before->size() + e.package->size() + e.after->size();
        const std::string_view object = bytes.substr(cursor, length);
        if (object.size() != length || !object.starts_with(*e.before) ||
            object.substr(e.before->size(), e.package->size()) != *e.package || !object.ends_with(*e.after)) {
            cursor = std::string_view::npos;
            return;
        }
        e.stored =
            StoredModule{read.file, cursor, length, e.before->size(), e.package->size(), hashOf(object)};
        e.package.reset();
        e.before.reset();
        e.after.reset();
        cursor += length + 1; // and the comma or the closing bracket
    };
    try {
        json::parseList(bytes, [&](std::size_t index, json::Value&& element) {
            if (unreadable)
                return;
            try {
                list.push_back(json::withinKey(std::to_string(index),
                                               [&] { return InstalledModule::fromJson(element); }));
            } catch (const json::DecodeError& e) {
                unreadable = sentence(e.what());
                return;
            }
            InstalledModule& m = list.back();
            repeated = !ids.insert(m.id()).second || repeated;
            encoded.emplace_back();
            if (invalid || list.size() > maximumModules)
                return;
            try {
                m.package.validate();
                ModulePackage::validateState(m.state);
                ModulePackage::validateState(m.configuration);
            } catch (const ModuleProblem& problem) {
                invalid = sentence(problem.message());
                return;
            }
            // Encoded here, off the owner's thread, so that the first change after a
            // start costs no more than any other.
            try {
                encodeModule(m, encoded.back());
                place(encoded.back());
            } catch (const json::EncodeError&) {
                encoded.back() = EncodedModule{}; // made, and its failure told, at the first write
                cursor = std::string_view::npos;
            }
            dropUnshown(m, encoded.back());
        });
    } catch (const json::DecodeError& e) {
        result.failure = sentence(e.what());
        return result;
    }
    if (unreadable) {
        result.failure = std::move(unreadable);
        return result;
    }
    if (list.size() > maximumModules || repeated) {
        result.failure = QStringLiteral("Invalid saved module index.");
        return result;
    }
    if (invalid) {
        result.failure = std::move(invalid);
        return result;
    }
    result.encoded = std::move(encoded);
    result.modules = std::move(list);
    return result;
}

void ModuleStore::applyLoad(LoadResult result) {
    if (result.failure) {
        enterRecovery(*result.failure);
        return;
    }
    modules_ = std::move(result.modules);
    encoded_ = std::move(result.encoded);
    revisions_.clear();
    for (std::size_t i = 0; i < modules_.size(); ++i)
        revisions_.push_back(nextRevision_++);
}

void ModuleStore::finishLoading() {
    if (!loading_)
        return;
    // Needed before the reader started: the file is read here.
    if (loadTask_.valid())
        loadTask_();
    if (loader_.joinable())
        loader_.join();
    LoadResult result = loadResult_.get();
    loading_ = false;
    applyLoad(std::move(result));
    Q_EMIT loaded();
    if (!modules_.empty())
        Q_EMIT modulesChanged();
    if (notice_)
        Q_EMIT noticeChanged();
    runWaiting();
}

void ModuleStore::settle() {
    while (loading_ || write_ || (!waiting_.empty() && !runningWaiting_)) {
        if (loading_)
            finishLoading();
        else if (write_)
            finishWrite(write_->serial);
        else
            runWaiting();
    }
}

bool ModuleStore::mustWait(Operation operation) {
    if (!loading_ && !write_)
        return false;
    waiting_.push_back(std::move(operation));
    return true;
}

void ModuleStore::runWaiting() {
    if (runningWaiting_)
        return;
    runningWaiting_ = true;
    while (!waiting_.empty() && !loading_ && !write_) {
        Operation operation = std::move(waiting_.front());
        waiting_.pop_front();
        operation();
    }
    runningWaiting_ = false;
}

void ModuleStore::enterRecovery(const QString& description) {
    storageUnavailable_ = true;
    notice_ = QStringLiteral("Could not read saved modules. The original file has been kept: ") + description;
    fileNotice_->hold(FileNotice::aboutFile(fileURL_, *notice_));
    logLine(QStringLiteral("the modules file %1 could not be read and was left as it is: %2")
                .arg(fileURL_, description));
}

std::optional<QString> ModuleStore::document(const std::vector<const InstalledModule*>& list,
                                             const std::vector<EncodedModule*>& encoded,
                                             Document& out) const {
    if (storageUnavailable_)
        return QString::fromLatin1(kNeedsRecovery);
    // The list is written whole on every change, but only the module that changed is
    // encoded again, and of it only what is not its package. The writer puts a list
    // out as its elements between brackets, separated by commas, so the elements in
    // turn give the very bytes of encoding the list at once. What the file last read
    // or written holds is copied from there.
    std::size_t size = 2 + (list.empty() ? 0 : list.size() - 1);
    try {
        for (std::size_t i = 0; i < list.size(); ++i) {
            encodeModule(*list[i], *encoded[i]);
            const EncodedModule& e = *encoded[i];
            if (e.storedWhole())
                size += e.stored->length;
            else
                size += e.before->size() + (e.package ? e.package->size() : e.stored->packageLength) +
                        e.after->size();
        }
    } catch (const json::EncodeError& e) {
        return sentence(e.what());
    }
    if (size > static_cast<std::size_t>(maximumFileBytes))
        return QStringLiteral("Module storage limit reached.");
    out.pieces.clear();
    out.pieces.reserve(list.size() * 3);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const EncodedModule& e = *encoded[i];
        const std::string& id = list[i]->id();
        using Part = Document::Piece::Part;
        if (e.storedWhole()) {
            out.pieces.push_back({Part::whole, nullptr, e.stored, id});
            continue;
        }
        out.pieces.push_back({Part::before, e.before, std::nullopt, id});
        if (e.package)
            out.pieces.push_back({Part::package, e.package, std::nullopt, id});
        else
            out.pieces.push_back({Part::package, nullptr, e.stored, id});
        out.pieces.push_back({Part::after, e.after, std::nullopt, id});
    }
    return std::nullopt;
}

ModuleStore::Written ModuleStore::writeDocument(const QString& fileURL, const Document& document) {
    // Each module's object is put together in one buffer, so that it is written, and
    // known again later, in one piece: an object of the file is at most one package and
    // two texts, so the buffer stays small whatever the file's size.
    Written result;
    std::string object;
    std::string copied;
    std::uint64_t offset = 0;
    std::shared_ptr<const zand::files::OpenFile> file;
    const auto contents =
        [&](const std::function<bool(std::string_view)>& put) -> std::optional<std::string> {
        result.stored.clear();
        offset = 0;
        const auto out = [&](std::string_view bytes) {
            offset += bytes.size();
            return put(bytes);
        };
        if (!out("["))
            return std::nullopt;
        std::size_t packageStart = 0;
        std::size_t packageLength = 0;
        for (const Document::Piece& piece : document.pieces) {
            using Part = Document::Piece::Part;
            if (piece.stored) {
                if (const auto failure = readBack(*piece.stored, copied))
                    return "The saved copy of the module " + piece.moduleID + " could not be read back (" +
                           *failure +
                           "), so the modules file was left as it was. Quit and reopen KyroZand to load the "
                           "saved modules again.";
            }
            switch (piece.part) {
            case Part::whole: {
                // Copied as it was read, and known by the hash it was checked against.
                if (!result.stored.empty() && !out(","))
                    return std::nullopt;
                StoredModule stored = *piece.stored;
                stored.offset = offset;
                if (!out(copied))
                    return std::nullopt;
                result.stored.push_back(std::move(stored));
                continue;
            }
            case Part::before:
                object = *piece.text;
                break;
            case Part::package:
                packageStart = object.size();
                if (piece.text) {
                    packageLength = piece.text->size();
                    object += *piece.text;
                } else {
                    packageLength = piece.stored->packageLength;
                    object.append(copied, piece.stored->packageStart, packageLength);
                }
                break;
            case Part::after:
                object += *piece.text;
                break;
            }
            if (piece.part != Part::after)
                continue;
            if (!result.stored.empty() && !out(","))
                return std::nullopt;
            const std::uint64_t start = offset;
            if (!out(object))
                return std::nullopt;
            result.stored.push_back(
                StoredModule{nullptr, start, object.size(), packageStart, packageLength, hashOf(object)});
        }
        out("]");
        return std::nullopt;
    };
    result.failure = AtomicFile::write(fileURL, contents, &file);
    if (result.failure) {
        result.stored.clear();
        return result;
    }
    for (StoredModule& stored : result.stored)
        stored.file = file;
    return result;
}

void ModuleStore::persist(const std::vector<const InstalledModule*>& list,
                          const std::vector<EncodedModule*>& encoded, std::function<void(Written)> written) {
    Document document;
    if (auto failure = this->document(list, encoded, document)) {
        written(Written{std::move(failure), {}});
        return;
    }
    if (threading_ == Threading::callerThread) {
        written(writeDocument(fileURL_, document));
        return;
    }
    Write write;
    write.serial = ++writeSerial_;
    write.written = std::move(written);
    // The pieces' parts are shared and never changed, and the file is read with
    // positioned reads, so the thread may read them while the owner moves on.
    std::packaged_task<Written()> task(
        [file = fileURL_, document = std::move(document)] { return writeDocument(file, document); });
    write.result = task.get_future();
    const std::uint64_t serial = write.serial;
    // As with the loader: the store waits for this thread before it goes.
    auto shared = std::make_shared<std::packaged_task<Written()>>(std::move(task));
    try {
        write.thread = std::thread([this, serial, shared] {
            (*shared)();
            QMetaObject::invokeMethod(
                this, [this, serial] { finishWrite(serial); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        // No thread could be made: the change is written here, not lost with the program.
        logLine(QStringLiteral("could not start a thread to write the modules file (%1); writing it on the "
                               "main thread")
                    .arg(QString::fromLocal8Bit(e.what())));
        (*shared)();
    }
    write_ = std::move(write);
    if (!write_->thread.joinable())
        finishWrite(serial);
}

void ModuleStore::finishWrite(std::uint64_t serial) {
    if (!write_ || write_->serial != serial)
        return;
    Write write = std::move(*write_);
    write_.reset();
    if (write.thread.joinable())
        write.thread.join();
    write.written(write.result.get());
    runWaiting();
}

void ModuleStore::edit(const std::string& id, const std::function<void(InstalledModule&)>& change,
                       Operation then) {
    const auto it = std::find_if(modules_.begin(), modules_.end(),
                                 [&](const InstalledModule& m) { return m.id() == id; });
    if (it == modules_.end()) {
        if (then)
            then();
        return;
    }
    // Only the changed module is copied: the list is written with it in the old one's
    // place, and it is published only once the file holds it, so the published list
    // never holds a change that is not in the file. Observers hear of nothing until
    // then, and every other operation waits for the write.
    const auto index = static_cast<std::size_t>(it - modules_.begin());
    auto changed = std::make_shared<InstalledModule>(*it);
    change(*changed);
    auto changedForm = std::make_shared<EncodedModule>(withChange(encoded_[index]));
    std::vector<const InstalledModule*> list;
    std::vector<EncodedModule*> encoded;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        list.push_back(i == index ? changed.get() : &modules_[i]);
        encoded.push_back(i == index ? changedForm.get() : &encoded_[i]);
    }
    persist(list, encoded, [this, id, index, changed, changedForm, then](Written written) {
        if (written.failure) {
            // Neither message is cleared by a later success: the user should see that
            // a change was lost.
            setNotice(*written.failure);
            setError(id, *written.failure);
        } else {
            modules_[index] = std::move(*changed);
            encoded_[index] = std::move(*changedForm);
            revisions_[index] = nextRevision_++;
            rememberWritten(std::move(written.stored));
            Q_EMIT modulesChanged();
        }
        if (then)
            then();
    });
}

void ModuleStore::rememberWritten(std::vector<StoredModule> stored) {
    // The file now holds every module as it was written: from here on each is read
    // back from there, and what was kept in memory until then goes.
    for (std::size_t i = 0; i < encoded_.size() && i < stored.size(); ++i)
        encoded_[i] = EncodedModule{std::move(stored[i]), false, nullptr, nullptr, nullptr};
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

std::vector<const InstalledModule*> ModuleStore::visible(const std::string& displayID) const {
    std::vector<const InstalledModule*> result;
    for (const InstalledModule& m : modules_)
        if (m.isVisible(displayID))
            result.push_back(&m);
    return result;
}

bool ModuleStore::hasVisible(const std::string& displayID) const {
    return std::any_of(modules_.begin(), modules_.end(),
                       [&](const InstalledModule& m) { return m.isVisible(displayID); });
}

std::uint64_t ModuleStore::revision(const std::string& id) const {
    const InstalledModule* m = module(id);
    return m == nullptr ? 0 : revisions_[static_cast<std::size_t>(m - modules_.data())];
}

// --- operations of the views -----------------------------------------------------

void ModuleStore::install(const ModulePackage& package) {
    // An install answers at once with its outcome, so it waits for the file and for
    // what was asked before it, and writes on this thread.
    settle();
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
    std::vector<const InstalledModule*> list;
    std::vector<EncodedModule*> encoded;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        list.push_back(&modules_[i]);
        encoded.push_back(&encoded_[i]);
    }
    Document document;
    Written written;
    written.failure = this->document(list, encoded, document);
    if (!written.failure)
        written = writeDocument(fileURL_, document);
    if (written.failure) {
        // Taken back before anyone heard of it: a failed install changes nothing.
        modules_.pop_back();
        encoded_.pop_back();
        throw ModuleProblem(written.failure->toStdString());
    }
    rememberWritten(std::move(written.stored));
    dropUnshown(modules_.back(), encoded_.back());
    revisions_.push_back(nextRevision_++);
    Q_EMIT modulesChanged();
    setNotice(std::nullopt);
    invoke(package.id);
}

void ModuleStore::configure(const std::string& id, const std::string& key, const std::string& value) {
    if (mustWait([this, id, key, value] { configure(id, key, value); }))
        return;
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
    edit(
        id, [&](InstalledModule& m) { m.configuration[key] = kept; }, [this, id] { invoke(id); });
}

void ModuleStore::setEnabled(const std::string& id, bool enabled) {
    if (mustWait([this, id, enabled] { setEnabled(id, enabled); }))
        return;
    if (!enabled) {
        cancel(id);
        edit(id, [](InstalledModule& m) { m.enabled = false; });
        return;
    }
    // Nothing happens when the write failed: the module is still disabled.
    edit(
        id, [](InstalledModule& m) { m.enabled = true; }, [this, id] { invoke(id); });
}

void ModuleStore::setVisible(const std::string& id, const std::string& displayID, bool visible) {
    if (mustWait([this, id, displayID, visible] { setVisible(id, displayID, visible); }))
        return;
    edit(id, [&](InstalledModule& m) {
        if (visible)
            m.hiddenDisplayIDs.erase(displayID);
        else
            m.hiddenDisplayIDs.insert(displayID);
    });
}

void ModuleStore::setCompact(const std::string& id, bool compact) {
    if (mustWait([this, id, compact] { setCompact(id, compact); }))
        return;
    edit(id, [&](InstalledModule& m) { m.compactActivity = compact; });
}

void ModuleStore::remove(const std::string& id) {
    if (mustWait([this, id] { remove(id); }))
        return;
    cancel(id);
    std::vector<const InstalledModule*> rest;
    std::vector<EncodedModule*> restEncoded;
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        if (modules_[i].id() == id)
            continue;
        rest.push_back(&modules_[i]);
        restEncoded.push_back(&encoded_[i]);
    }
    persist(rest, restEncoded, [this, id](Written written) {
        if (written.failure) {
            setNotice(*written.failure);
            return;
        }
        for (std::size_t i = modules_.size(); i-- > 0;)
            if (modules_[i].id() == id) {
                modules_.erase(modules_.begin() + static_cast<std::ptrdiff_t>(i));
                encoded_.erase(encoded_.begin() + static_cast<std::ptrdiff_t>(i));
                revisions_.erase(revisions_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        rememberWritten(std::move(written.stored));
        if (componentCache_ && componentCache_->id == id)
            componentCache_.reset();
        Q_EMIT modulesChanged();
        clearError(id);
        if (onRemove)
            onRemove(id);
    });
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
    // A run started while the file is read waits for it: the module is not known yet.
    if (mustWait([this, id, action, event] { invoke(id, action, event); }))
        return;
    if (stopping_)
        return;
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
    const auto index = static_cast<std::size_t>(installed - modules_.data());
    // The script is read from the encoded package on the run's own thread: from the
    // file, unless the package has not been written yet.
    job->run(
        zand::ModuleRequest(installed->package, installed->state, installed->configuration, action, event),
        [encoded = encoded_[index]] { return decodedPackage(encoded); });
    // Announced once the run has started, so that an observer's reaction (a Stop, say)
    // finds the run in place.
    Q_EMIT runningChanged();
    if (hadError)
        Q_EMIT errorsChanged();
}

void ModuleStore::finish(const std::string& id, const QUuid& generation, const ModuleRunOutcome& outcome) {
    if (mustWait([this, id, generation, outcome] { finish(id, generation, outcome); }))
        return;
    if (!isCurrent(id, generation))
        return; // cancelled or replaced: dropped without a trace

    if (outcome.succeeded()) {
        const InstalledModule* installed = module(id);
        if (installed != nullptr && installed->enabled && installed->state != outcome.state()) {
            const auto& state = outcome.state();
            // Observers of the new list may have cancelled or restarted the module.
            edit(
                id, [&](InstalledModule& m) { m.state = state; },
                [this, id, generation] {
                    if (isCurrent(id, generation))
                        afterRun(id);
                });
            return;
        }
    } else if (!outcome.cancelled()) {
        setError(id, sentence(outcome.errorText()));
    }
    // A cancellation that still carries the current generation has no sentence to
    // show, but the run is over all the same.
    afterRun(id);
}

bool ModuleStore::isCurrent(const std::string& id, const QUuid& generation) const {
    const auto it = generations_.find(id);
    return it != generations_.end() && it->second == generation;
}

void ModuleStore::afterRun(const std::string& id) {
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
    if (mustWait([this, id] { cancel(id); }))
        return;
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
    // Whatever was asked for is stored first; nothing new starts on the way.
    stopping_ = true;
    settle();
    stopping_ = false;
    std::vector<std::string> ids;
    for (const auto& [id, job] : jobs_)
        ids.push_back(id);
    for (const auto& id : ids)
        cancel(id);
}

void ModuleStore::receive(const std::string& id, const ModuleFeedEvent& event) {
    // Events come from outside and may come fast: while the store waits, only the
    // newest per module is kept, for a bounded number of modules, and they are taken
    // in with one operation in the order of the others.
    if (loading_ || write_) {
        if (!heldEvents_.contains(id) && heldEvents_.size() >= maximumHeldEventModules)
            return;
        const bool first = heldEvents_.empty();
        heldEvents_[id] = event;
        if (first)
            waiting_.push_back([this] {
                auto held = std::exchange(heldEvents_, {});
                for (const auto& [heldID, heldEvent] : held)
                    receive(heldID, heldEvent);
            });
        return;
    }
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
