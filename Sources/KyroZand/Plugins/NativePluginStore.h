#pragma once

// The one owner of what the application knows about native plugins: the installed
// records and their index file, each plugin's status text, the store-wide notice,
// the application's action router, and the start and stop of plugin workers (through
// its launcher).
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
#include <string>
#include <vector>

#include "Plugins/NativePluginBundle.h"
#include "Plugins/NativePluginRecord.h"
#include "Plugins/PluginBackgroundWork.h"
#include "Plugins/PluginLauncher.h"
#include "zand/ActionRouter.h"
#include "zand/PluginTransientCaption.h"

namespace kyrozand {

class WakeWatcher;

class NativePluginStore final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* reservedPrefix = "local.kyrozand.";
    static constexpr const char* recoveryNotice =
        "Plugin storage needs recovery. The original file was kept.";
    static constexpr std::chrono::milliseconds healthInterval{2000};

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
    [[nodiscard]] const std::optional<QString>& notice() const { return notice_; }
    // The views set it to the sentence of a failure they meet.
    void setNotice(std::optional<QString> notice);
    [[nodiscard]] bool storageFailed() const { return storageFailed_; }

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] std::filesystem::path index() const;
    [[nodiscard]] zand::ActionRouter& actionRouter() { return *router_; }
    [[nodiscard]] bool started() const { return timer_ != nullptr; }

    // Replaces the launcher (the default runs nothing); the store owns it.
    void setLauncher(std::unique_ptr<PluginLauncher> launcher);
    // Whether the health timer is counting (it rests while there is nothing to check).
    [[nodiscard]] bool healthTimerActive() const { return timer_ != nullptr && timer_->isActive(); }
    [[nodiscard]] PluginLauncher& launcher() { return *launcher_; }
    // The bundle work's time limit.
    [[nodiscard]] PluginBackgroundWork& backgroundWork() { return work_; }

    // --- life cycle ----------------------------------------------------------------
    // Launches the enabled plugins, starts the health timer and follows sleep and
    // wake. A second call while started does nothing.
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

    // --- floating captions ---------------------------------------------------------
    // Set by the panel controller while it runs: a plugin's caption (any phase) with
    // the sender's id, and the hide of a stopped plugin's caption.
    std::function<void(const zand::PluginTransientCaption&, const std::string& pluginID)> presentCaption;
    std::function<void(const std::string& pluginID)> hideCaption;

Q_SIGNALS:
    void pluginsChanged();
    void statusChanged();
    void noticeChanged();
    // After every change of the store's published state, and after every change the
    // action router reports.
    void changed();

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
    void checkHealth();
    // The health timer runs while something it checks exists: a worker or a live run.
    void updateHealthTimer();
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
    void reviewRestoreNow(const std::string& id, const std::string& folder,
                          std::function<void(Inspected)> done);
    void removeFolder(const std::string& folder) const;

    std::filesystem::path directory_;
    std::vector<NativePluginRecord> plugins_;
    std::map<std::string, QString> status_;
    std::optional<QString> notice_;
    bool storageFailed_ = false;
    std::unique_ptr<zand::ActionRouter> router_;
    std::unique_ptr<PluginLauncher> launcher_;
    QPointer<WakeWatcher> wake_;
    QTimer* timer_ = nullptr;
    std::vector<QMetaObject::Connection> observations_;
    PluginBackgroundWork work_;
    std::deque<std::function<void(std::function<void()>)>> waiting_;
    bool busy_ = false;
};

} // namespace kyrozand
