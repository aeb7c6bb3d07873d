#pragma once

// The launcher of the running program: checks the installed copy again off the main
// thread, compares it with what the user reviewed, and runs a `NativePluginProcess`
// in the manifest's launch mode. A launch still being checked counts as a worker, so
// a second launch leaves it alone and `stop` cancels it.

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>

#include "Plugins/NativePluginProcess.h"
#include "Plugins/PluginBackgroundWork.h"
#include "Plugins/PluginInbox.h"
#include "Plugins/PluginLauncher.h"

namespace kyrozand {

class NativePluginLauncher final : public QObject, public PluginLauncher {
    Q_OBJECT
public:
    static constexpr const char* changedOnDisk = "Plugin changed on disk. Reinstall it to review the update.";

    // `directory` holds the installed copies ("<directory>/<folder>/Plugin.app").
    explicit NativePluginLauncher(std::filesystem::path directory, QObject* parent = nullptr);
    ~NativePluginLauncher() override;

    void launch(const NativePluginRecord& record) override;
    void stop(const std::string& id) override;
    [[nodiscard]] std::vector<std::string> workers() const override;
    [[nodiscard]] std::optional<zand::Uuid> session(const std::string& id) const override;
    [[nodiscard]] bool awaitingConnection(const std::string& id) const override;
    [[nodiscard]] std::optional<QString> send(const std::string& id,
                                              const zand::PluginMessage& message) override;

    // Dashboards of the plugin's running worker that newer ones replaced before they were
    // taken in (none without a worker).
    [[nodiscard]] std::uint64_t droppedSnapshots(const std::string& id) const;
    // The most that ever waited in the running worker's inbox (`PluginInbox::weight`).
    [[nodiscard]] std::size_t highestWaitingWeight(const std::string& id) const;

    // How a message of this type waits to be taken in (see `PluginInbox`).
    [[nodiscard]] static PluginInbox::Kind inboxKind(std::string_view type);

    // At most one dashboard per this time is taken in: a frame of the fastest display.
    [[nodiscard]] static std::chrono::nanoseconds snapshotSpacing();

private:
    struct Entry {
        std::uint64_t generation = 0;
        std::shared_ptr<NativePluginProcess> worker; // none while the copy is checked
        std::shared_ptr<PluginInbox> inbox;          // with the worker
    };

    // Takes in what the worker's inbox holds, in order, while the worker is current.
    void takeIn(const std::string& id, const NativePluginProcess* worker,
                const std::shared_ptr<PluginInbox>& inbox);

    void run(const std::string& id, std::uint64_t generation, const NativePluginRecord& record,
             const struct PluginBundleInspection& inspected);
    void failLaunch(const std::string& id, const QString& sentence);
    [[nodiscard]] bool current(const std::string& id, const NativePluginProcess* worker) const;

    std::filesystem::path directory_;
    std::map<std::string, Entry> entries_;
    std::uint64_t generations_ = 0;
    PluginBackgroundWork work_;
};

} // namespace kyrozand
