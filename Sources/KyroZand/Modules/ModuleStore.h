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

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "Support/AppPaths.h"
#include "zand/ModuleRecords.h"

namespace kyrozand {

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

    // Absent arguments mean the default file and the runner installed beside the
    // program. Loads the file at once; never fails (a failed load enters recovery).
    explicit ModuleStore(std::optional<QString> fileURL = std::nullopt,
                         std::optional<QString> runnerURL = std::nullopt, QObject* parent = nullptr);
    // Runs still going are cancelled.
    ~ModuleStore() override;

    // In installation order; at most 20, no two with one id.
    [[nodiscard]] const std::vector<zand::InstalledModule>& modules() const { return modules_; }
    // Module id → the sentence of its last failure.
    [[nodiscard]] const std::map<std::string, QString>& errors() const { return errors_; }
    // Ids of the modules that have a run.
    [[nodiscard]] const std::set<std::string>& running() const { return running_; }
    // The store-wide message (load failure, failed write).
    [[nodiscard]] const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> notice);

    [[nodiscard]] const QString& fileURL() const { return fileURL_; }
    [[nodiscard]] const std::optional<QString>& runnerURL() const { return runnerURL_; }
    // Set by a failed load only, and never cleared while the program runs.
    [[nodiscard]] bool storageUnavailable() const { return storageUnavailable_; }

    // Called with the module id after a successful removal.
    std::function<void(const std::string&)> onRemove;

    [[nodiscard]] const zand::InstalledModule* module(const std::string& id) const;
    // Enabled modules not hidden on the display, in installation order.
    [[nodiscard]] std::vector<zand::InstalledModule> visible(const std::string& displayID) const;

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
    // Cancels every run, so that no runner outlives the program.
    void cancelAll();

Q_SIGNALS:
    void modulesChanged();
    void errorsChanged();
    void runningChanged();
    void noticeChanged();

private:
    void load();
    void enterRecovery(const QString& description);
    // Writes the whole list; `encoded` holds each module's encoded form by index, empty
    // where it is still to be made. The failure's description, or nothing.
    [[nodiscard]] std::optional<QString> persist(const std::vector<zand::InstalledModule>& list,
                                                 std::vector<std::string>& encoded) const;
    template <class Change> void edit(const std::string& id, Change&& change);
    void setError(const std::string& id, const QString& sentence);
    void clearError(const std::string& id);
    [[nodiscard]] zand::InstalledModule* find(const std::string& id);

    void finish(const std::string& id, const QUuid& generation, const ModuleRunOutcome& outcome);
    void endRun(const std::string& id);
    void drainWaitingEvents();

    std::vector<zand::InstalledModule> modules_;
    // The encoded form of each module in `modules_`, by index; empty until it is needed
    // and again after the module changed.
    std::vector<std::string> encoded_;
    std::map<std::string, QString> errors_;
    std::set<std::string> running_;
    std::optional<QString> notice_;
    QString fileURL_;
    std::optional<QString> runnerURL_;
    std::map<std::string, ModuleExecution*> jobs_;
    std::map<std::string, QUuid> generations_;
    std::map<std::string, zand::ModuleFeedEvent> pendingEvents_;
    bool storageUnavailable_ = false;
};

} // namespace kyrozand
