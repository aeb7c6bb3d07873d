#pragma once

// The user's installed script modules, kept in "KyroZand/modules-v1.json", and their
// runs through the runner program.
//
// Every change is written to the file first and published only after the write
// succeeded, so the published list always equals the file. A file that cannot be
// loaded puts the store in a recovery state for the rest of the run: the list stays
// empty, the file is never touched, and every write is refused.
//
// Each module has at most one run and at most four run at a time. Every run has a
// generation; an outcome whose generation is no longer current (the run was
// cancelled or replaced) is dropped without a trace.
//
// The program's store reads and writes the file on threads of its own, so that the
// first paint waits for no module and a change waits for no disk. While the file is
// being read the list is empty, and every operation waits for it; while a change is
// being written, later operations wait for it, so they happen in the order they were
// asked for and each sees the list as the one before it left it. `settle()` waits for
// all of that, as the program does before it quits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "Support/AppPaths.h"
#include "zand/FileStore.h"
#include "zand/ModuleRecords.h"

namespace kyrozand {

class FileNotice;
class ModuleExecution;
class ModuleRunOutcome;

class ModuleStore final : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t maximumModules = 20;
    static constexpr qint64 maximumFileBytes = 8'388'608;
    static constexpr std::size_t maximumRunning = 4;
    static constexpr std::size_t maximumSettingCharacters = 200;
    static constexpr std::size_t maximumEventJsonBytes = 65'536;
    static constexpr std::chrono::milliseconds runTimeout{3000};

    // The store of the running session: the default file and the installed runner.
    // Its runs are cancelled when the application quits.
    [[nodiscard]] static ModuleStore& shared();

    // "$XDG_DATA_HOME/KyroZand/modules-v1.json".
    [[nodiscard]] static QString defaultFileURL();

    // Where the file is read and written: on the calling thread, or on threads of the
    // store's own with each outcome handed back to the owner's thread.
    enum class Threading { callerThread, background };

    // Absent arguments mean the default file and the runner installed beside the
    // program. Loads the file (at once, or starting at once on its own thread); never
    // fails (a failed load enters recovery).
    explicit ModuleStore(std::optional<QString> fileURL = std::nullopt,
                         std::optional<QString> runnerURL = std::nullopt, QObject* parent = nullptr,
                         Threading threading = Threading::callerThread);
    // Waits for the file as `settle()` does; runs still going are cancelled.
    ~ModuleStore() override;

    // The file is still being read; `loaded` follows.
    [[nodiscard]] bool loading() const { return loading_; }
    // Waits for the file to be read and for every change to be written, doing the
    // operations that waited for them on the way.
    void settle();

    // In installation order; at most 20, no two with one id.
    [[nodiscard]] const std::vector<zand::InstalledModule>& modules() const { return modules_; }
    // Module id → the sentence of its last failure.
    [[nodiscard]] const std::map<std::string, QString>& errors() const { return errors_; }
    // Ids of the modules that have a run.
    [[nodiscard]] const std::set<std::string>& running() const { return running_; }
    // The store-wide message (load failure, failed write).
    [[nodiscard]] const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> notice);
    // A file that could not be loaded, told to the user as the other stores tell theirs;
    // the program's store posts it once the file has been read.
    [[nodiscard]] FileNotice& fileNotice() const { return *fileNotice_; }

    [[nodiscard]] const QString& fileURL() const { return fileURL_; }
    [[nodiscard]] const std::optional<QString>& runnerURL() const { return runnerURL_; }
    // Set by a failed load only, and never cleared while the program runs.
    [[nodiscard]] bool storageUnavailable() const { return storageUnavailable_; }

    // Called with the module id after a successful removal.
    std::function<void(const std::string&)> onRemove;

    [[nodiscard]] const zand::InstalledModule* module(const std::string& id) const;
    // Enabled modules not hidden on the display, in installation order. The records
    // are the store's own, valid until the list next changes.
    [[nodiscard]] std::vector<const zand::InstalledModule*> visible(const std::string& displayID) const;
    [[nodiscard]] bool hasVisible(const std::string& displayID) const;
    // Changes whenever the module's record is replaced (and differs between a removed
    // module and one installed again under its id), so that a view can tell whether
    // what it drew is still current without keeping a copy; 0 for no module.
    [[nodiscard]] std::uint64_t revision(const std::string& id) const;
    // The module's card or page components. The published records leave them out
    // (with the script): they are read back from the package where the store keeps it,
    // on this thread, and the last module's are kept. Empty for no module, or when the
    // package cannot be read (logged).
    enum class Components { card, page };
    [[nodiscard]] std::vector<zand::ModuleComponent> components(const std::string& id,
                                                                Components which) const;

    // Adds a package the user reviewed and runs it once. Throws `zand::ModuleProblem`
    // (a package rule, a limit, recovery, or a failed write); a failure changes nothing.
    void install(const zand::ModulePackage& package);
    // Stores the first 200 characters of `value` under a declared setting and runs the
    // module again; an undeclared setting is ignored.
    void configure(const std::string& id, const std::string& key, const std::string& value);
    void setEnabled(const std::string& id, bool enabled);
    void setVisible(const std::string& id, const std::string& displayID, bool visible);
    void setCompact(const std::string& id, bool compact);
    void remove(const std::string& id);

    // A package file, size-checked before it is read and then checked by every package
    // rule. Throws `zand::ModuleProblem`.
    [[nodiscard]] static zand::ModulePackage readPackage(const QString& path);
    // "<resources>/Modules/<name>.kyrozandmodule". Throws `zand::ModuleProblem`.
    [[nodiscard]] static zand::ModulePackage example(const QString& name,
                                                     const QString& resourceFolder = AppPaths::resources());

    // Starts a run of the module, or refuses it with a sentence in `errors`. Nothing
    // happens for a module that is unknown, disabled or already running.
    void invoke(const std::string& id, const std::optional<std::string>& action = std::nullopt,
                const std::optional<zand::ModuleFeedEvent>& event = std::nullopt);
    // Stops the module's run, if any, and forgets its waiting feed event.
    void cancel(const std::string& id);
    // Intake of a feed event: run at once when possible, else keep the newest one.
    void receive(const std::string& id, const zand::ModuleFeedEvent& event);
    // Cancels every run, so that no runner outlives the program, once everything asked
    // for has been stored (see `settle()`); no run starts on the way.
    void cancelAll();

Q_SIGNALS:
    // The file has been read (or has failed to load); the list and the notice are
    // as the file made them.
    void loaded();
    void modulesChanged();
    void errorsChanged();
    void runningChanged();
    void noticeChanged();

public:
    // Where a module lies in the modules file as the store last read or wrote it. The
    // file stays open, so its bytes can be read back after its name went to a newer
    // file; the hash tells whether they are still the bytes that were there.
    struct StoredModule {
        std::shared_ptr<const zand::files::OpenFile> file;
        std::uint64_t offset = 0;
        std::size_t length = 0;       // the module's whole object
        std::size_t packageStart = 0; // its package, within the object
        std::size_t packageLength = 0;
        std::size_t hash = 0; // of the object's bytes
    };
    // A module's encoded form. Unchanged since the file was read or written, it is
    // only its place in the file. After a change, the rest of it is made again around
    // the package, which never changes once installed: the package's bytes stay in the
    // file, or in memory until they were first written (a new install, or a file
    // whose bytes are not the writer's own). The parts are shared with the writer's
    // and the runs' threads, never changed: a change makes new ones.
    struct EncodedModule {
        std::optional<StoredModule> stored;
        bool changed = false; // the object's bytes in the file are no longer the module's
        std::shared_ptr<const std::string> package; // when not in a file
        std::shared_ptr<const std::string> before;  // from the object's start to `"package":`
        std::shared_ptr<const std::string> after;   // from the state to the object's end
        [[nodiscard]] bool storedWhole() const { return stored && !changed; }
        [[nodiscard]] bool hasPackage() const { return stored || package; }
    };
    // What reading the file gave: the list with each module's encoded form, or the
    // description of the failure.
    struct LoadResult {
        std::vector<zand::InstalledModule> modules;
        std::vector<EncodedModule> encoded;
        std::optional<QString> failure;
    };
    [[nodiscard]] static LoadResult readFile(const QString& fileURL);

private:
    using Operation = std::function<void()>;

    void applyLoad(LoadResult result);
    void startLoader();
    void finishLoading();
    void enterRecovery(const QString& description);
    // The whole list as the file will hold it: texts made in memory, and modules or
    // packages copied from the file last read or written.
    struct Document {
        struct Piece {
            enum class Part { whole, before, package, after };
            Part part;
            std::shared_ptr<const std::string> text; // or, for a whole object or a package:
            std::optional<StoredModule> stored;
            std::string moduleID; // for a sentence when it cannot be read back
        };
        std::vector<Piece> pieces;
    };
    // Where each module of a written list now lies, in the list's order, or the
    // failure's description.
    struct Written {
        std::optional<QString> failure;
        std::vector<StoredModule> stored;
    };
    // The list's document; `encoded` holds each module's encoded form by index, made
    // where it is still missing. The failure's description, or nothing.
    [[nodiscard]] std::optional<QString> document(const std::vector<const zand::InstalledModule*>& list,
                                                  const std::vector<EncodedModule*>& encoded,
                                                  Document& out) const;
    [[nodiscard]] static Written writeDocument(const QString& fileURL, const Document& document);
    // Writes the whole list, here or on the writer's thread; `written` gets the
    // outcome on the owner's thread.
    void persist(const std::vector<const zand::InstalledModule*>& list,
                 const std::vector<EncodedModule*>& encoded, std::function<void(Written)> written);
    void finishWrite(std::uint64_t serial);
    // After a write of the whole list as `modules_` holds it now.
    void rememberWritten(std::vector<StoredModule> stored);
    // Runs `operation` now, or once the file is read and the change being written
    // has landed.
    [[nodiscard]] bool mustWait(Operation operation);
    void runWaiting();
    // `then` follows the change's outcome, whatever it was.
    void edit(const std::string& id, const std::function<void(zand::InstalledModule&)>& change,
              Operation then = {});
    void setError(const std::string& id, const QString& sentence);
    void clearError(const std::string& id);
    [[nodiscard]] zand::InstalledModule* find(const std::string& id);

    void finish(const std::string& id, const QUuid& generation, const ModuleRunOutcome& outcome);
    [[nodiscard]] bool isCurrent(const std::string& id, const QUuid& generation) const;
    void afterRun(const std::string& id);
    void endRun(const std::string& id);
    void drainWaitingEvents();

    std::vector<zand::InstalledModule> modules_;
    // The revision of each module in `modules_`, by index.
    std::vector<std::uint64_t> revisions_;
    std::uint64_t nextRevision_ = 1;
    struct ComponentCache {
        std::string id;
        std::vector<zand::ModuleComponent> card;
        std::vector<zand::ModuleComponent> page;
    };
    mutable std::optional<ComponentCache> componentCache_;
    // The encoded form of each module in `modules_`, by index.
    std::vector<EncodedModule> encoded_;
    std::map<std::string, QString> errors_;
    std::set<std::string> running_;
    std::optional<QString> notice_;
    FileNotice* fileNotice_ = nullptr;
    QString fileURL_;
    std::optional<QString> runnerURL_;
    std::map<std::string, ModuleExecution*> jobs_;
    std::map<std::string, QUuid> generations_;
    std::map<std::string, zand::ModuleFeedEvent> pendingEvents_;
    bool storageUnavailable_ = false;

    Threading threading_;
    bool loading_ = false;
    // The read, until its thread takes it (or the owner needs the result first).
    std::packaged_task<LoadResult()> loadTask_;
    std::thread loader_;
    std::future<LoadResult> loadResult_;
    // One write at a time: the next change waits for the one before to land.
    struct Write {
        std::uint64_t serial = 0;
        std::thread thread;
        std::future<Written> result;
        std::function<void(Written)> written;
    };
    std::optional<Write> write_;
    std::uint64_t writeSerial_ = 0;
    std::deque<Operation> waiting_;
    // Feed events that arrived while the store waited: the newest per module.
    std::map<std::string, zand::ModuleFeedEvent> heldEvents_;
    static constexpr std::size_t maximumHeldEventModules = 64;
    bool runningWaiting_ = false;
    bool stopping_ = false;
};

} // namespace kyrozand
